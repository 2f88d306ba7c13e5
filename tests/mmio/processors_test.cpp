// Decode helpers count the processors the loader may run on, as a container
// or taskset narrows them, not every processor of the machine.
#include <gtest/gtest.h>
#include <sched.h>

#include <functional>
#include <thread>

#include "mmio/band_reader.h"
#include "mmio/limits.h"

namespace {

// Runs check on a thread of its own that may run only on the first `count`
// processors of this process's set.
void OnProcessors(int count, const std::function<void()>& check) {
  std::thread([&] {
    cpu_set_t all, narrowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    CPU_ZERO(&narrowed);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
      if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &narrowed), ++taken;
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    check();
  }).join();
}

}  // namespace

TEST(Processors, HelpersFollowTheSetTheLoaderMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "needs two processors";
  for (int count : {1, 2}) {
    OnProcessors(count, [count] {
      EXPECT_EQ(mmio::UsableProcessors(), static_cast<unsigned>(count));
      EXPECT_EQ(mmio::BandReader::Workers(), static_cast<unsigned>(count));
    });
  }
}
