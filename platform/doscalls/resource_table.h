// Build support: the executable's resources, compiled in by the resource
// step of the build (see cmake/Resources.cmake), register themselves here
// before main runs. Formats: docs/resources.md.
#pragma once

#include <cstddef>

#include "os2types.h"

struct RESOURCEENTRY {
  ULONG idType;
  ULONG idName;
  const unsigned char* data;
  size_t size;
};

void DosRegisterModuleResources(HMODULE hmod, const RESOURCEENTRY* entries, size_t count);
