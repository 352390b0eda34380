// The CPU particles' pre-warm runs on a worker while the rest of the production loads: the block's
// first use waits for it, and its particles are those of a pre-warm run alone.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "blocks/block_simple_particle_system.h"
#include "common/content_engine_fixture.h"
#include "engine/engine.h"
#include "text/serial_reader.h"

namespace {

using emitter_t = block_simple_particle_system_t::emitter_base_t;

// Curl noise on, as the production has it; the block starts long after the first frame.
const char* particle_blocks = R"(
[[blocks]]
class-name = "simple-particlesystem"
id = 5
start-time = 50.0
end-time = 60.0
emitter-type = 1
spawn-rate = 80.0
lifetime = 3.0
curl-scale = {name = "curl-scale", flags = 6, type = 6, default = {type = 6, value = 60.0}, has-animation = false}
)";

class ParticlePrewarmThreadTest : public content_test::content_engine_fixture_t {};

TEST_F(ParticlePrewarmThreadTest, ThePrewarmBesideTheLoadEndsAsOneRunAlone) {
  ASSERT_TRUE(start_blocks(particle_blocks));
  ASSERT_EQ(current_engine()->get_blocks().size(), 1u);
  auto* block = dynamic_cast<block_simple_particle_system_t*>(current_engine()->get_blocks().front());
  ASSERT_NE(block, nullptr);
  // Saving is a use: it waits for the pre-warm.
  serial::value_t saved(serial::value_kind_t::table);
  block->save(saved);
  const std::vector<simple_particle_t> beside = block->emitter->particles;

  auto project = serial::parse_text(std::string("[settings]\n") + particle_blocks, "test");
  ASSERT_TRUE(project.has_value());
  const serial::value_t& table = (*project)->get_array("blocks")[0];
  particle_random_state_t random(5);
  emitter_t alone(1, nullptr, &random);
  alone.load(table);
  alone.resize_particles();
  ASSERT_EQ(alone.prewarm(), emitter_t::prewarm_updates);

  ASSERT_EQ(beside.size(), alone.particles.size());
  int live = 0;
  for (size_t i = 0; i < beside.size(); ++i) {
    ASSERT_EQ(std::memcmp(&beside[i], &alone.particles[i], sizeof(simple_particle_t)), 0) << "slot " << i;
    live += beside[i].life_left > 0.0f ? 1 : 0;
  }
  // About spawn-rate × lifetime alive: the pre-warm ran, and ran to its end.
  EXPECT_GT(live, 180);
  EXPECT_LT(live, 300);
  EXPECT_GT(block->prewarm_milliseconds, 0.0);
}

}  // namespace
