// The camera-scene reader: chunk walking, the object kinds, switches and track sampling.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/e3d.h"
#include "common/engine_test_support.h"

namespace {

// The end time the reader gives the last camera switch, which has no later switch to end it.
constexpr float largest_float = std::numeric_limits<float>::max();

// Little-endian chunk builder.
class e3d_writer_t {
 public:
  // Writes the value little-endian, byte i holding bits 8i to 8i+7, so 0x01020304 becomes 04 03 02
  // 01; every writer returns *this so that fields chain.
  e3d_writer_t& u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) payload_.push_back(uint8_t(v >> (8 * i)));
    return *this;
  }
  // Reuses the two's-complement bit pattern, so -1 is written as ff ff ff ff.
  e3d_writer_t& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
  // Copies the float's raw bits through memcpy rather than converting its value, so the reader
  // sees the exact IEEE bytes.
  e3d_writer_t& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  e3d_writer_t& vec(float x, float y, float z) { return f32(x).f32(y).f32(z); }
  // Nine floats in the order the reader's rotation matrix expects; tests sample m[row][col] from
  // these.
  e3d_writer_t& identity() { return vec(1, 0, 0).vec(0, 1, 0).vec(0, 0, 1); }
  // A 4-byte length and then the raw bytes, with no terminator: "main" is 04 00 00 00 followed by
  // the four letters.
  e3d_writer_t& str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    payload_.insert(payload_.end(), s.begin(), s.end());
    return *this;
  }
  // The header every object kind shares: the name, the id, the position and a 3 x 3 rotation,
  // always identity here.
  e3d_writer_t& object(const std::string& name, int32_t id, float3 pos = {}) {
    return str(name).i32(id).vec(pos.x, pos.y, pos.z).identity();
  }
  e3d_writer_t& camera(const std::string& name, int32_t id, int32_t target = 0, float fov = 0.8f) {
    // After the header come the field of view, a float written as 0, the near plane 0.5, the far
    // plane 900 and the target's id; the first test expects target 0 to give no target.
    return object(name, id).f32(fov).f32(0).f32(0.5f).f32(900.0f).i32(target);
  }
  // Closes the payload written since the last chunk under the tag; size_delta forges the size.
  e3d_writer_t& chunk(const char* tag, int size_delta = 0) {
    // Copies exactly four bytes of the tag, so every tag passed must have at least four
    // characters.
    file_.insert(file_.end(), tag, tag + 4);
    // A positive size_delta makes the header claim bytes that the file does not hold; delta 1 on a
    // camera payload points one byte past the end.
    uint32_t size = static_cast<uint32_t>(static_cast<int>(payload_.size()) + size_delta);
    for (int i = 0; i < 4; ++i) file_.push_back(uint8_t(size >> (8 * i)));
    file_.insert(file_.end(), payload_.begin(), payload_.end());
    // Clearing starts the next chunk's payload from nothing; bytes written but never closed by
    // chunk() never reach file_.
    payload_.clear();
    return *this;
  }
  // Parses only the closed chunks in file_, never the pending payload.
  std::unique_ptr<e3d::scene_t> parse() const { return e3d::parse_scene(file_); }
  // Mutable access, so a test can append raw bytes after the last chunk.
  std::vector<uint8_t>& bytes() { return file_; }

 private:
  // Fields of the chunk being built.
  std::vector<uint8_t> payload_;
  // Whole chunks, each an 8-byte header followed by its payload.
  std::vector<uint8_t> file_;
};

TEST(E3dReaderTest, OneCameraChunkGivesOneCameraWithoutSwitchesOrTracks) {
  auto scene = e3d_writer_t().camera("main", 3).chunk("CAMR").parse();
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->cameras.size(), 1u);
  const e3d::camera_t& camera = *scene->cameras[0];
  EXPECT_EQ(camera.name, "main");
  EXPECT_EQ(camera.id, 3);
  EXPECT_FLOAT_EQ(camera.fov, 0.8f);
  EXPECT_FLOAT_EQ(camera.near_plane, 0.5f);
  EXPECT_FLOAT_EQ(camera.far_plane, 900.0f);
  EXPECT_EQ(camera.target, nullptr);
  EXPECT_EQ(camera.track, nullptr);
  EXPECT_FALSE(scene->camera_switches.has_value());
  EXPECT_TRUE(scene->tracks.empty());
  // The id map points at the same camera object that the cameras list holds.
  EXPECT_EQ(scene->objects.at(3), &camera);
}

TEST(E3dReaderTest, EmptyFileIsAnEmptySceneAndTruncatedFilesAreRejected) {
  // Zero bytes still give a scene object, not a failure.
  auto empty = e3d_writer_t().parse();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->cameras.empty());

  EXPECT_FALSE(e3d_writer_t().camera("c", 1).chunk("CAMR", 1).parse()) << "size past the end";
  e3d_writer_t short_header;
  short_header.camera("c", 1).chunk("CAMR");
  // Three bytes after the last chunk are fewer than the 4-byte tag and 4-byte size of a header.
  short_header.bytes().insert(short_header.bytes().end(), {'D', 'U', 'M'});
  EXPECT_FALSE(short_header.parse()) << "fewer than 8 bytes for a header";
  // The payload claims a string longer than what is left of the file.
  EXPECT_FALSE(e3d_writer_t().u32(1000).chunk("SCEN").parse());
  // A payload that ends before its fields does not read into the next chunk.
  EXPECT_FALSE(e3d_writer_t().object("d", 1).chunk("CAMR").parse());
}

// A camera chunk cut after its field of view, followed by a whole dummy: the camera's near plane
// and the rest would otherwise be read from the dummy chunk's header and name.
TEST(E3dReaderTest, ShortChunkDoesNotReadTheNextChunk) {
  e3d_writer_t w;
  w.object("c", 1).f32(0.8f).chunk("CAMR").object("a dummy with a long enough name", 2).chunk("DUMY");
  EXPECT_FALSE(w.parse());
  // The control case: the same dummy after a whole camera parses, so the rejection above comes
  // from the short camera chunk alone.
  e3d_writer_t whole;
  whole.camera("c", 1).chunk("CAMR").object("a dummy with a long enough name", 2).chunk("DUMY");
  EXPECT_TRUE(whole.parse());
}

TEST(E3dReaderTest, UnknownChunksAreSkippedBySize) {
  // An 8-byte payload under an unknown tag; the reader has to skip it by its size for the dummy
  // after it to be read.
  auto scene = e3d_writer_t()
                   .u32(0xdeadbeef)
                   .u32(7)
                   .chunk("XTRA")
                   .object("helper", 5, {1, 2, 3})
                   .chunk("DUMY")
                   .camera("cam", 6, 5)
                   .chunk("CAMR")
                   .parse();
  ASSERT_TRUE(scene);
  ASSERT_EQ(scene->dummies.size(), 1u);
  EXPECT_FLOAT_EQ(scene->dummies[0]->position.y, 2.0f);
  // The camera's target 5 resolves to the dummy written in the chunk before it.
  EXPECT_EQ(scene->cameras[0]->target, scene->dummies[0].get());
}

TEST(E3dReaderTest, SwitchesEndWhereTheNextStartsAndAnEmptyListIsPresent) {
  // A count of 2 and then (start time, camera id) pairs (0, 1) and (5, 2): the first switch ends
  // at 5, where the second starts.
  auto scene = e3d_writer_t().i32(2).f32(0).i32(1).f32(5).i32(2).chunk("STAG").parse();
  ASSERT_TRUE(scene && scene->camera_switches);
  const auto& switches = *scene->camera_switches;
  ASSERT_EQ(switches.size(), 2u);
  EXPECT_FLOAT_EQ(switches[0].start_time, 0.0f);
  EXPECT_FLOAT_EQ(switches[0].end_time, 5.0f);
  EXPECT_EQ(switches[0].camera_id, 1);
  EXPECT_FLOAT_EQ(switches[1].end_time, largest_float);
  EXPECT_EQ(switches[1].camera_id, 2);

  // A count of 0 still makes the optional present, holding an empty list.
  auto none = e3d_writer_t().i32(0).chunk("STAG").parse();
  ASSERT_TRUE(none && none->camera_switches);
  EXPECT_TRUE(none->camera_switches->empty());
}

TEST(E3dReaderTest, TrackSamplesInterpolateAndClampToTheEndKeys) {
  e3d_writer_t w;
  w.camera("cam", 4).chunk("CAMR");
  // One track, for object 4 (the camera written above), with two keys.
  w.i32(1).i32(4).i32(2);
  // Key at time 0: position at the origin, identity rotation.
  w.f32(0).vec(0, 0, 0).identity();
  // Key at time 2: position (2, 0, 0), rotation three times identity.
  w.f32(2).vec(2, 0, 0).vec(3, 0, 0).vec(0, 3, 0).vec(0, 0, 3);
  auto scene = w.chunk("ANIM").parse();
  ASSERT_TRUE(scene);
  const e3d::track_t* track = scene->cameras[0]->track;
  ASSERT_NE(track, nullptr);
  // Time 1 is halfway between the keys: x = 0 + (2 - 0) × 0.5 = 1.
  EXPECT_FLOAT_EQ(track->sample_position(1).x, 1.0f);
  // Times before the first key and after the last one clamp to those keys.
  EXPECT_FLOAT_EQ(track->sample_position(-1).x, 0.0f);
  EXPECT_FLOAT_EQ(track->sample_position(3).x, 2.0f);
  // Rotations blend element by element: halfway from identity to 3 * identity is 2.
  EXPECT_FLOAT_EQ(track->sample_rotation(1).m[1][1], 2.0f);
  EXPECT_FLOAT_EQ(track->sample_rotation(1).m[0][1], 0.0f);

  // At the last key's own time the pair is that key and no next key.
  auto keys = track->find_keys(2.0f);
  EXPECT_EQ(keys.first, &track->keys[1]);
  EXPECT_EQ(keys.second, nullptr);
  // A track without keys gives no keys, the zero position and the identity rotation.
  e3d::track_t empty;
  EXPECT_EQ(empty.find_keys(1).first, nullptr);
  EXPECT_FLOAT_EQ(empty.sample_position(1).x, 0.0f);
  EXPECT_FLOAT_EQ(empty.sample_rotation(1).m[2][2], 1.0f);
}

TEST(E3dReaderTest, MissingTargetIsLoggedAndLeftEmpty) {
  log_capture_t log;
  // No object has id 7, so the lookup fails.
  auto scene = e3d_writer_t().camera("cam", 1, 7).chunk("CAMR").parse();
  ASSERT_TRUE(scene);
  EXPECT_EQ(scene->cameras[0]->target, nullptr);
  EXPECT_EQ(count_lines(log, LOG_LEVEL_INF, "Unable to find target: 7"), 1);
}

TEST(E3dReaderTest, MeshBoundsAreTheComponentwiseExtremes) {
  e3d_writer_t w;
  // Three vertices and one triangle (0, 1, 2); the minimum x is min(1, -4, 2) = -4, and each other
  // bound is found component by component in the same way.
  w.object("mesh", 9).i32(3).i32(1).vec(1, -2, 3).vec(-4, 5, 0).vec(2, 0, -6).i32(0).i32(1).i32(2);
  auto scene = w.chunk("MESH").parse();
  ASSERT_TRUE(scene);
  const e3d::mesh_t& mesh = *scene->meshes[0];
  EXPECT_FLOAT_EQ(mesh.bounds_min.x, -4);
  EXPECT_FLOAT_EQ(mesh.bounds_min.y, -2);
  EXPECT_FLOAT_EQ(mesh.bounds_min.z, -6);
  EXPECT_FLOAT_EQ(mesh.bounds_max.x, 2);
  EXPECT_FLOAT_EQ(mesh.bounds_max.y, 5);
  EXPECT_FLOAT_EQ(mesh.bounds_max.z, 3);
  ASSERT_EQ(mesh.triangles.size(), 1u);
  EXPECT_EQ(mesh.triangles[0].z, 2);

  // A forged vertex count larger than the file is rejected, not reserved.
  EXPECT_FALSE(e3d_writer_t().object("m", 1).i32(0x7fffffff).i32(0).chunk("MESH").parse());
}

// A mesh chunk of `vertices` vertices along x and one triangle.
void write_mesh(e3d_writer_t& w, int32_t vertices, int32_t triangles, int3 corners) {
  // The counts are written as given, even when negative; only one triangle's corners ever follow,
  // whatever the triangle count.
  w.object("m", 1).i32(vertices).i32(triangles);
  // A negative count writes no vertices, since max(-1, 0) is 0.
  for (int32_t v = 0; v < std::max(vertices, 0); ++v) w.vec(float(v), 0, 0);
  w.i32(corners.x).i32(corners.y).i32(corners.z).chunk("MESH");
}

// Every count must fit the chunk and none may be negative; a triangle names only its mesh's
// vertices. A file breaking either is rejected whole, so nothing is made from it.
TEST(E3dReaderTest, MalformedCountsAndIndicesRejectTheFile) {
  using build_t = void (*)(e3d_writer_t&);
  struct case_t {
    const char* name;
    build_t build;
    bool accepted;
  };
  // Each case is appended after a whole camera chunk, so only the case's own chunk decides whether
  // the file is accepted.
  const case_t cases[] = {
      {"a whole switch list", [](e3d_writer_t& w) { w.i32(1).f32(0).i32(1).chunk("STAG"); }, true},
      {"a negative switch count", [](e3d_writer_t& w) { w.i32(-1).chunk("STAG"); }, false},
      {"more switches than the chunk holds", [](e3d_writer_t& w) { w.i32(2).f32(0).i32(1).chunk("STAG"); },
       false},
      {"a whole mesh",
       [](e3d_writer_t& w) {
         write_mesh(w, 3, 1, {0, 1, 2});
       },
       true},
      {"a negative vertex count",
       [](e3d_writer_t& w) {
         // A count of -1 with no vertex data behind it.
         write_mesh(w, -1, 1, {0, 0, 0});
       },
       false},
      {"a negative triangle count", [](e3d_writer_t& w) { w.object("m", 1).i32(0).i32(-2).chunk("MESH"); },
       false},
      {"a corner one past the vertices",
       [](e3d_writer_t& w) {
         // Corner 3 equals the vertex count, one past the last valid index, 2.
         write_mesh(w, 3, 1, {0, 1, 3});
       },
       false},
      {"a negative corner",
       [](e3d_writer_t& w) {
         write_mesh(w, 3, 1, {-1, 1, 2});
       },
       false},
      {"a whole track",
       [](e3d_writer_t& w) { w.i32(1).i32(1).i32(1).f32(0).vec(0, 0, 0).identity().chunk("ANIM"); }, true},
      {"a negative track count", [](e3d_writer_t& w) { w.i32(-1).chunk("ANIM"); }, false},
      {"a negative key count", [](e3d_writer_t& w) { w.i32(1).i32(1).i32(-1).chunk("ANIM"); }, false},
      {"more keys than the chunk holds",
       [](e3d_writer_t& w) { w.i32(1).i32(1).i32(2).f32(0).vec(0, 0, 0).identity().chunk("ANIM"); }, false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    e3d_writer_t w;
    // Object 1 exists, so the track cases' object id 1 refers to a real object.
    w.camera("cam", 1).chunk("CAMR");
    c.build(w);
    // The file counts as accepted exactly when parse returns a scene.
    EXPECT_EQ(w.parse() != nullptr, c.accepted);
  }
}

TEST(E3dReaderTest, UnreadableFileIsLogged) {
  log_capture_t log;
  // A missing path gives no scene, and the failure is logged once at info level.
  EXPECT_FALSE(e3d::load_scene("data/no-such.e3d"));
  EXPECT_EQ(count_lines(log, LOG_LEVEL_INF, "Error loading file: data/no-such.e3d"), 1);
}

}  // namespace
