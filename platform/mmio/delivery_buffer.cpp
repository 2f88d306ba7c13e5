/*
 * Sizes the decode memory for all rows in size_t; none starts filled.
 */
#include "delivery_buffer.h"

namespace mmio {

DeliveryBuffer::DeliveryBuffer(uint32_t rows, size_t rowBytes)
    : rows_(rows), rowBytes_(rowBytes), memory_(static_cast<size_t>(rows) * rowBytes), filled_(rows, 0) {}

}  // namespace mmio
