// A steady stream of hops allocates no memory once the first hops have sized the buffers.
// Its own executable: it replaces the global allocation functions to count calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>

#include "enhance/dfnet/dfnet.h"
#include "model_files.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace lirvane::dfnet {
namespace {

TEST(DfnetNoAllocation, ProcessingHopsDoesNotAllocate) {
  testing::TempDir dir;
  auto path = dir.path / "DeepFilterNet3_onnx.tar.gz";
  testing::write_targz(path, testing::real_archive_entries());
  auto model = load_model(path);
  ASSERT_TRUE(model.ok()) << model.error();
  for (float lim : {12.f, 100.f}) {
    SCOPED_TRACE(lim);
    RuntimeParams p;
    p.atten_lim_db = lim;
    p.post_filter = lim < 100.f;
    auto inst = create_instance(*model, p);
    ASSERT_TRUE(inst.ok()) << inst.error();
    std::mt19937 gen(5);
    std::normal_distribution<float> noise(0.f, 0.05f);
    std::vector<float> in(480), out(480);
    long counted = 0;
    for (int hop = 0; hop < 60; ++hop) {
      // Noise, then a tone over the noise, then silence: every stage of the runtime is used.
      for (size_t t = 0; t < in.size(); ++t)
        in[t] = hop < 40 ? noise(gen) + (hop >= 20 ? 0.3f * std::sin(0.02f * float(hop * 480 + int(t))) : 0.f) : 0.f;
      if (hop == 5) counting = true;
      auto r = process_hop(**inst, in, out);
      ASSERT_TRUE(r.ok()) << r.error();
    }
    counting = false;
    counted = allocations.exchange(0);
    EXPECT_EQ(counted, 0) << "allocations during 55 hops";
  }
}

}  // namespace
}  // namespace lirvane::dfnet
