/*
 * Tests for the file system layer: how virtual paths map onto the executable's directory, host
 * mappings and a mounted zip archive, which source wins when several could serve one path, and how
 * reads, existence checks, file times, directory creation, resources, watching and TOML loading
 * behave on missing, empty, corrupt, oversized or climbing input. The fixture supplies `fs`,
 * `base` and the write, read and zip helpers; read answers "<failed>" when nothing can be read.
 * capture_logger_t installs a recording logger and puts the previous one back when it goes out of
 * scope, so each test counts only its own log lines.
 */
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "files/toml_file.h"
#include "common/filesystem_fixture.h"
#include "common/heap_watch.h"
#include "platform/win32/resources.h"
#include "support/fw2/file_watcher.h"
#include "support/log.h"
#include "support/strings.h"

namespace {

// Collects log lines for the length of a test.
class capture_sink_t : public logger::log_sink_t {
 public:
  // Keeps only the message text of each record, so tests compare plain strings.
  void write(const logger::log_record_t& record) override { messages.push_back(record.message); }
  std::vector<std::string> messages;
};

class capture_logger_t {
 public:
  // The current logger is taken before it is replaced, and the destructor restores it, so nested
  // captures unwind in reverse order.
  capture_logger_t() : previous_(logger::current_logger()) {
    logger_.sinks.push_back({&sink, -1});
    logger_.break_level = -1;
    logger::set_current_logger(&logger_);
  }
  ~capture_logger_t() { logger::set_current_logger(previous_); }
  capture_sink_t sink;

 private:
  logger::logger_t logger_;
  logger::logger_t* previous_;
};

// Two thousand equal bytes compress well, so zipping at level 9 really deflates this entry, unlike
// the entries zipped at level 0.
const std::string deflatable(2000, 'd');

class FilesystemTest : public filesystem_fixture_t {
 protected:
  // An archive holding a stored, a deflated and a corrupt stored entry.
  void make_archive() {
    write("src/corrupt.txt", "corrupt entry bytes");
    write("src/shaders/a.txt", "archived a");
    write("src/deflated.txt", deflatable);
    // The order of the zip calls sets the entry order: corrupt.txt goes first so that its local
    // header starts the file.
    zip("vlm_ks9.dat", 0, {"corrupt.txt"});
    zip("vlm_ks9.dat", 0, {"shaders/a.txt"});
    zip("vlm_ks9.dat", 9, {"deflated.txt"});
    // The first entry's local header is at offset 0; flip a byte of its data.
    std::fstream file(base + "/vlm_ks9.dat", std::ios::in | std::ios::out | std::ios::binary);
    unsigned char header[30];
    file.read(reinterpret_cast<char*>(header), 30);
    // A ZIP local header has 30 fixed bytes, with the file name length at bytes 26-27 and the
    // extra field length at 28-29, both little-endian, and the data follows. For "corrupt.txt" (11
    // bytes) with an empty extra field, the data starts at 41 and byte 44 is overwritten.
    int data = 30 + (header[26] | header[27] << 8) + (header[28] | header[29] << 8);
    // The fourth data byte changes while the sizes stay the same, so the entry's bytes no longer
    // match the CRC in its headers.
    file.seekp(data + 3);
    file.put('X');
  }
};

TEST_F(FilesystemTest, BaseDirectoryIsTheExecutablesAbsoluteDirectory) {
  EXPECT_EQ(fs->get_base_dir(), base);
  EXPECT_EQ(fs->get_exe_path(), base + "/player");
  // A virtual path with a leading slash is joined onto the base directory.
  EXPECT_EQ(fs->resolve_local_path("/data/x.png", false), base + "/data/x.png");
  EXPECT_FALSE(fs->always_false());
}

TEST_F(FilesystemTest, ToVirtualPath) {
  // Backslashes become slashes and the path is lower-cased; a drive path keeps no leading slash, a
  // relative one gains one, and a doubled separator collapses.
  EXPECT_EQ(to_virtual_path("D:\\Data\\X.png"), "d:/data/x.png");
  EXPECT_EQ(to_virtual_path("data\\\\x.png"), "/data/x.png");
  EXPECT_EQ(to_virtual_path(""), "");
}

TEST_F(FilesystemTest, HostMappingsReadTheMappedLocalFileEvenWithAnArchive) {
  write("marrek_ember_drift.ogg", "cut");
  make_archive();
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  // The second mapping points at the file just written at the root of base, so a successful read
  // under /data proves that the mapping, not the disk layout or the archive, served it.
  fs->add_mappings({{"/data/Marrek - Ember Drift.ogg", "Marrek - Ember Drift.ogg"},
                    {"/data/marrek - ember drift_cut1.ogg", "marrek_ember_drift.ogg"}});
  EXPECT_EQ(read("/data/marrek - ember drift_cut1.ogg"), "cut");
  EXPECT_TRUE(fs->exists("/data/marrek - ember drift_cut1.ogg"));
  // Keys are stored lower-cased, so a path with capitals misses its mapping.
  EXPECT_EQ(read("/data/Marrek - Ember Drift.ogg"), "<failed>");
  // Through the all-lower-case key the first mapping now finds a file, written at base rather than
  // under /data.
  write("marrek - ember drift.ogg", "full");
  EXPECT_EQ(read("/data/marrek - ember drift.ogg"), "full");
}

TEST_F(FilesystemTest, AMappingWinsOverAnArchiveEntryOfTheSameName) {
  make_archive();
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  write("local_a.txt", "mapped a");
  // The second key has no leading slash, and its target is never written.
  fs->add_mappings({{"/shaders/a.txt", "local_a.txt"}, {"deflated.txt", "missing_local.txt"}});
  struct case_t {
    const char* path;
    const char* read;
    bool exists;
  } cases[] = {
      // The mapped file is read, not the archive's entry.
      {"/shaders/a.txt", "mapped a", true},
      // A mapping to a file that is not there does not fall back on the archive.
      {"deflated.txt", "<failed>", false},
      // Spellings the mapping does not hold still reach the archive.
      {"shaders/a.txt", "archived a", true},
      {"/Shaders/A.txt", "archived a", true},
  };
  // Each case checks that read and exists agree for the same spelling.
  for (const case_t& c : cases) {
    EXPECT_EQ(read(c.path), c.read) << c.path;
    EXPECT_EQ(fs->exists(c.path), c.exists) << c.path;
  }
}

TEST_F(FilesystemTest, ArchiveEntriesAreFoundByWholeNameIgnoringCase) {
  make_archive();
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  // Letter case, a leading slash and a trailing slash are all ignored when matching an entry.
  for (const char* path : {"Shaders/A.TXT", "/shaders/a.txt/", "shaders/a.txt"}) {
    EXPECT_EQ(read(path), "archived a") << path;
    EXPECT_TRUE(fs->exists(path)) << path;
  }
  // A backslash is not taken as a separator, and a bare file name does not match an entry by its
  // last component.
  EXPECT_FALSE(fs->exists("shaders\\a.txt"));
  EXPECT_FALSE(fs->exists("a.txt"));
  EXPECT_EQ(read("deflated.txt"), deflatable);
  std::string text = "unchanged";
  // read_text_file replaces the old content of `text` with the whole deflated entry.
  EXPECT_TRUE(fs->read_text_file("/deflated.txt", text));
  EXPECT_EQ(text, deflatable);
}

TEST_F(FilesystemTest, CorruptEntryFailsWithoutTryingTheDisk) {
  make_archive();
  // A disk copy under the same name exists, yet the failing entry does not fall through to it.
  write("corrupt.txt", "disk copy");
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  EXPECT_EQ(read("corrupt.txt"), "<failed>");
  std::string text = "unchanged";
  EXPECT_FALSE(fs->read_text_file("corrupt.txt", text));
  // A failed read leaves the caller's string as it was.
  EXPECT_EQ(text, "unchanged");
}

TEST_F(FilesystemTest, DiskOnlyFileReadsButDoesNotExistWhileAnArchiveIsMounted) {
  write("only/on_disk.txt", "disk");
  EXPECT_TRUE(fs->exists("/only/on_disk.txt"));
  make_archive();
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  EXPECT_EQ(read("/only/on_disk.txt"), "disk");
  // Once an archive is mounted, exists answers from the archive alone while read still falls back
  // to the disk.
  EXPECT_FALSE(fs->exists("/only/on_disk.txt"));
  EXPECT_EQ(read("/only/missing.txt"), "<failed>");
}

TEST_F(FilesystemTest, EmptyFileReadsAsNoBytes) {
  write("empty.txt", "");
  // Prefilled so the test proves that the read clears the vector rather than leaving it untouched.
  byte_vector_t bytes = {1, 2, 3};
  EXPECT_TRUE(fs->read_file("empty.txt", bytes));
  EXPECT_TRUE(bytes.empty());
}

constexpr uint64_t bound = 4096;
// 4 << 30 is 4294967296, one more than a 32-bit size field can hold; four_gib - 2 fits and stays
// below 0xFFFFFFFF, which ZIP reserves to point at zip64 fields.
constexpr uint64_t four_gib = uint64_t{4} << 30;

// The archive's one entry, deflated from 2000 bytes, with both of its headers made to claim `claimed`.
void claim_size(const std::string& archive, uint32_t claimed) {
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The archive holds one entry, so the first local-header and central-directory signatures found
  // belong to it.
  const size_t local = bytes.find("PK\x03\x04"), central = bytes.find("PK\x01\x02");
  ASSERT_NE(local, std::string::npos);
  ASSERT_NE(central, std::string::npos);
  // Offset 22 of a local header and offset 24 of a central directory header hold the uncompressed
  // size.
  for (size_t at : {local + 22, central + 24}) {
    file.seekp(std::streamoff(at));
    // Written low byte first, as ZIP stores its integers.
    for (int i = 0; i < 4; ++i) file.put(char(claimed >> (8 * i)));
  }
}

// A read with a bound takes the file at the bound, and refuses one just past it or far past it by its
// size alone, naming the size, with nothing of it read: the loose 4 GiB file is sparse, and the
// archive's entry only claims 4 GiB. An entry claiming more than its data holds fails when the data
// runs out, with a buffer that grew only as far as the data.
TEST_F(FilesystemTest, AReadWithABoundRefusesALargerFileByItsSizeBeforeReadingIt) {
  const bool watched = test_support::heap_watch_t::available();
  write("src/at.bin", std::string(bound, 'a'));
  write("src/past.bin", std::string(bound + 1, 'p'));
  write("src/claims.bin", deflatable);
  zip("vlm_ks9.dat", 9, {"at.bin", "past.bin"});
  zip("claims.dat", 9, {"claims.bin"});
  // The entry still holds only 2000 deflated bytes but now claims 4294967294.
  claim_size(base + "/claims.dat", uint32_t(four_gib - 2));
  write("disk/at.bin", std::string(bound, 'a'));
  write("disk/past.bin", std::string(bound + 1, 'p'));
  write("disk/far.bin", "");
  // resize_file grows the empty file to 4 GiB without writing any data.
  std::filesystem::resize_file(base + "/disk/far.bin", four_gib);
  struct case_t {
    const char* what;
    const char* archive;  // mounted first, when not empty
    const char* path;
    uint64_t max_bytes;
    bool read;
    uint64_t size;
  } cases[] = {
      {"a loose file at the bound", "", "disk/at.bin", bound, true, bound},
      {"a loose file just past it", "", "disk/past.bin", bound, false, bound + 1},
      {"a loose file far past it", "", "disk/far.bin", bound, false, four_gib},
      {"no file", "", "disk/none.bin", bound, false, 0},
      {"an entry at the bound", "vlm_ks9.dat", "at.bin", bound, true, bound},
      {"an entry just past it", "vlm_ks9.dat", "past.bin", bound, false, bound + 1},
      {"an entry far past it", "claims.dat", "claims.bin", bound, false, four_gib - 2},
      {"an entry claiming more than it holds", "claims.dat", "claims.bin", UINT64_MAX, false, four_gib - 2},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.archive) {
      ASSERT_TRUE(fs->mount_archive(c.archive));
    }
    byte_vector_t bytes;
    // Starts at 7 so that the "no file" case, which expects 0, proves the call set the size.
    uint64_t size = 7;
    test_support::heap_watch_t heap;
    // On a refusal, size still reports the file's size or the entry's claimed size, and bytes
    // stays empty.
    EXPECT_EQ(fs->read_file_at_most(c.path, c.max_bytes, bytes, size), c.read);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(bytes.size(), c.read ? c.size : 0);
    // The reader's own buffers aside, no more than the bytes read.
    if (watched) {
      // One MiB is allowed for the reader's own buffers; refusing by size must not allocate the
      // claimed 4 GiB.
      EXPECT_LE(heap.peak(), (c.read ? c.size : 0) + (uint64_t{1} << 20));
    }
  }
}

TEST_F(FilesystemTest, MountFailuresAreLoggedAndDiskKeepsWorking) {
  capture_logger_t capture;
  EXPECT_FALSE(fs->mount_archive("missing.dat"));
  write("not_a_zip.dat", "plain text, no archive");
  EXPECT_FALSE(fs->mount_archive("not_a_zip.dat"));
  ASSERT_EQ(capture.sink.messages.size(), 2u);
  // The missing archive is reported with its joined local path; the unreadable one only by the
  // name given.
  EXPECT_EQ(capture.sink.messages[0], "Attempting to non-existant archive: " + base + "\\/missing.dat");
  EXPECT_EQ(capture.sink.messages[1], "Error mounting archive: not_a_zip.dat");
  write("disk.txt", "disk");
  EXPECT_TRUE(fs->exists("disk.txt"));
}

TEST_F(FilesystemTest, FailedRemountLeavesNoArchiveMounted) {
  make_archive();
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  write("not_a_zip.dat", "plain");
  write("shaders/a.txt", "disk a");
  // The failed mount drops the archive mounted before it, so the next read finds the disk copy.
  EXPECT_FALSE(fs->mount_archive("not_a_zip.dat"));
  EXPECT_EQ(read("shaders/a.txt"), "disk a");
}

TEST_F(FilesystemTest, FileTimesComeFromTheDiskOnly) {
  std::string local = write("timed.txt", "t");
  // utimbuf holds the access time and then the modification time; get_file_time reports the
  // second.
  utimbuf times{1000000000, 1234567890};
  ASSERT_EQ(utime(local.c_str(), &times), 0);
  EXPECT_EQ(fs->get_file_time("/timed.txt"), 1234567890);
  EXPECT_EQ(fs->get_file_time("/missing.txt"), 0);
  make_archive();
  ASSERT_TRUE(fs->mount_archive("vlm_ks9.dat"));
  // An archive entry has no time of its own and reports 0.
  EXPECT_EQ(fs->get_file_time("shaders/a.txt"), 0);
}

TEST_F(FilesystemTest, CreateDirectoryMakesParentsAndAcceptsExisting) {
  EXPECT_TRUE(fs->create_directory("data/sync/"));
  // Value-initialised so a failing stat leaves no stray bits to test.
  struct stat st {};
  ASSERT_EQ(stat((base + "/data/sync").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_TRUE(fs->create_directory("data/sync"));
  write("blocker", "a file");
  // A path that exists as a file is refused, and so is a directory below it.
  EXPECT_FALSE(fs->create_directory("blocker"));
  EXPECT_FALSE(fs->create_directory("blocker/below"));
}

TEST_F(FilesystemTest, ResourcesAreCopiedExactly) {
  static const unsigned char bytes[] = {'v', 'f', 's', 0, '!'};
  // Static, so each resource is registered once for the life of the process however often the test
  // runs.
  static win32::data_resource_registrar_t registrar("VFS_TEST_RESOURCE", bytes, sizeof(bytes));
  static win32::data_resource_registrar_t empty("VFS_TEST_EMPTY", bytes, 0);
  byte_vector_t out;
  ASSERT_TRUE(fs->load_resource("VFS_TEST_RESOURCE", out));
  EXPECT_EQ(out, byte_vector_t(bytes, bytes + sizeof(bytes)));
  byte_vector_t untouched = {7};
  // A zero-length resource counts as a failure, and neither failure touches the output.
  EXPECT_FALSE(fs->load_resource("VFS_TEST_EMPTY", untouched));
  EXPECT_FALSE(fs->load_resource("VFS_TEST_ABSENT", untouched));
  EXPECT_EQ(untouched, byte_vector_t{7});
}

TEST_F(FilesystemTest, MakeRelativeStripsTheBaseDirectory) {
  EXPECT_EQ(fs->make_relative(base + "/Data/X.png"), "/data/x.png");
  // base + "x/y" only shares base as a string prefix and names a sibling directory, so it is
  // lower-cased but not stripped.
  EXPECT_EQ(fs->make_relative(base + "x/y"), to_lower(base + "x/y"));
  EXPECT_EQ(fs->make_relative("/elsewhere/y"), "/elsewhere/y");
}

// A doubled slash before the executable's name leaves its directory ending in one.
TEST_F(FilesystemTest, MakeRelativeStripsABaseDirectoryEndingInASlash) {
  // create_filesystem_at builds a file system from the executable path given, and fs.reset puts it
  // in place of the fixture's own.
  auto created = create_filesystem_at(base + "//player");
  ASSERT_TRUE(created.has_value());
  fs.reset(*created);
  EXPECT_EQ(fs->make_relative(base + "/Data/X.png"), "/data/x.png");
  EXPECT_EQ(fs->make_relative(base + "x/y"), to_lower(base + "x/y"));
}

TEST_F(FilesystemTest, FindFilesSearchesRecursivelyBySuffix) {
  write("shaders/a.hlsl", "");
  write("shaders/post/b.ps.hlsl", "");
  write("shaders/c.toml", "");
  // The patterns are split on ';', so the empty pattern and the one that matches nothing add no
  // results; c.toml is left out by its suffix.
  auto found = fs->find_files("shaders", "*.hlsl;;*.none");
  ASSERT_EQ(found.size(), 2u);
  // Sorted so that the checks do not depend on the order find_files returns.
  std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.virtual_path < b.virtual_path; });
  EXPECT_EQ(found[0].virtual_path, "/shaders/a.hlsl");
  EXPECT_EQ(found[1].virtual_path, "/shaders/post/b.ps.hlsl");
  // The stem stops at the first dot, so "b.ps.hlsl" gives "b".
  EXPECT_EQ(found[1].stem, "b");
  EXPECT_EQ(found[1].file_name, "b.ps.hlsl");
  // Local paths are normalised, the base directory included.
  EXPECT_EQ(found[1].local_path, to_lower(base + "/shaders/post/b.ps.hlsl"));
}

TEST_F(FilesystemTest, OpenFileDialogReportsCancel) {
  // A cancelled dialog returns an empty path and records no pair.
  EXPECT_EQ(fs->open_file_dialog("Open", "All\0*.*\0", "shaders", 0, nullptr), "");
  EXPECT_TRUE(fs->list_pairs().empty());
}

TEST_F(FilesystemTest, WatchFileCallbackCallsOnlyWhenAsked) {
  int calls = 0;
  std::string seen;
  auto callback = [&](const std::string& path) {
    ++calls;
    seen = path;
  };
  // The callback runs at once, with the path as passed, only when the flag asks for it; both calls
  // return 0.
  EXPECT_EQ(fs->watch_file_callback("config/cam.txt", false, callback), 0);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(fs->watch_file_callback("config/cam.txt", true, callback), 0);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, "config/cam.txt");
  // An empty std::function throws std::bad_function_call when called.
  EXPECT_THROW(fs->watch_file_callback("x", true, {}), std::bad_function_call);
}

TEST_F(FilesystemTest, WatchingAMissingFileFails) {
  int owner = 0;
  EXPECT_EQ(fs->watch_file(&owner, "/missing.png"), -1);
  std::vector<std::string> changed = {"stale"};
  // A failed watch registers nothing, and get_changed_files clears the stale entry.
  fs->get_changed_files(&owner, changed);
  EXPECT_TRUE(changed.empty());
}

// A path that climbs above the program's directory reaches nothing outside it, whatever asks; one
// that climbs and comes back down stays inside and works.
TEST_F(FilesystemTest, PathsClimbingAboveTheRootAreRefused) {
  const std::filesystem::path root(base);
  const std::string outside_name = root.filename().string() + "_outside.txt";
  // The file is made beside the base directory, just outside it.
  const std::filesystem::path outside = root.parent_path() / outside_name;
  std::ofstream(outside) << "secret";
  write("data/inside.txt", "inside");
  capture_logger_t log;
  int owner = 0;
  for (const std::string& path :
       {"../" + outside_name, "/../" + outside_name, "data/../../" + outside_name, "..\\" + outside_name}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read(path), "<failed>");
    EXPECT_FALSE(fs->exists(path));
    EXPECT_EQ(fs->get_file_time(path), 0);
    EXPECT_EQ(fs->resolve_local_path(path, true), "");
    EXPECT_EQ(fs->watch_file(&owner, path), -1);
  }
  const std::string made = root.filename().string() + "_made";
  // The refusal also creates no directory outside.
  EXPECT_FALSE(fs->create_directory("../" + made + "/sub"));
  EXPECT_FALSE(std::filesystem::exists(root.parent_path() / made));
  // A climb that comes back down before it leaves the base is allowed.
  EXPECT_EQ(read("data/../data/inside.txt"), "inside");
  std::filesystem::remove(outside);
  int refusals = 0;
  for (const std::string& message : log.sink.messages)
    refusals += message.rfind("Refusing a path that climbs above the program's directory: ", 0) == 0;
  // At least one refusal per spelling; the other calls may log more.
  EXPECT_GE(refusals, 4);
}

TEST_F(FilesystemTest, LoadTomlReadsThroughTheFileSystem) {
  write("settings.toml", "[settings]\nsize = int2(640, 480)\n");
  write("broken.toml", "a = 1\nb = 2\nc ! 3\n");
  auto loaded = serial::load_toml(*fs, "/settings.toml");
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  // Index 1 of the int2 payload is its second component, 480.
  EXPECT_EQ((*loaded)
                ->get("settings", serial::value_kind_t::table)
                .get("size", serial::value_kind_t::int2)
                .payload.i[1],
            480);
  // The parse error names the expected and the found token, then the file and the line.
  EXPECT_EQ(serial::load_toml(*fs, "/broken.toml").error(), "Error: expected: =, got !\n/broken.toml(3)");
  EXPECT_EQ(serial::load_toml(*fs, "/missing.toml").error(), "error reading file: /missing.toml");
  // An upper-case extension is refused before any read, while a name with no dot at all gets the
  // read error instead.
  EXPECT_EQ(serial::load_toml(*fs, "/settings.TOML").error(), "unsupported extension");
  EXPECT_EQ(serial::load_toml(*fs, "/settingstoml").error(), "error reading file: /settingstoml");
  // The newest file system is the one the one-argument form reads through.
  EXPECT_TRUE(serial::load_toml("/settings.toml").has_value());
}

TEST_F(FilesystemTest, LoadTomlSaysWhenAFileEndsInsideAnArray) {
  write("cut.toml", "[[shaders]]\noutputs = [{slot = 0, index = 0");
  write("whole.toml", "[[shaders]]\noutputs = [{slot = 0, index = 0}]\n");
  capture_logger_t log;
  auto cut = serial::load_toml(*fs, "/cut.toml");
  // The cut file still parses and only warns; the whole file adds no message.
  ASSERT_TRUE(cut.has_value()) << "the format accepts it";
  EXPECT_TRUE(serial::load_toml(*fs, "/whole.toml").has_value());
  ASSERT_EQ(log.sink.messages.size(), 1u);
  EXPECT_EQ(log.sink.messages[0], "/cut.toml ends inside an array or inline table; it may be cut short");
}

// A key written again is named at WRN, once for each text of a file however often it is read: many
// readers read one shader file. A file saved anew is named again.
TEST_F(FilesystemTest, LoadTomlNamesKeysWrittenAgainOnceForEachText) {
  write("twice.toml", "[pass]\nsize = 1\nsize = 2\n");
  const std::string line = "/twice.toml, line 3: size is written again in its table; this line's value is used";
  capture_logger_t log;
  // Three reads of the same text give a single warning, and the later value 2 wins each time.
  for (int read = 0; read < 3; ++read) {
    auto loaded = serial::load_toml(*fs, "/twice.toml");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ((*loaded)->get("pass", serial::value_kind_t::table).get_int("size", 0), 2);
  }
  EXPECT_EQ(log.sink.messages, (std::vector<std::string>{line}));
  // New content is a new text, so the repeat is named again.
  write("twice.toml", "[pass]\nsize = 1\nsize = 3\n");
  EXPECT_TRUE(serial::load_toml(*fs, "/twice.toml").has_value());
  EXPECT_EQ(log.sink.messages, (std::vector<std::string>{line, line}));
  // A text parsed from memory is named the same way; the project's has no file name.
  EXPECT_TRUE(serial::parse_text_naming_repeats("a = 1\na = 2\n", "").has_value());
  EXPECT_EQ(log.sink.messages.back(),
            "The project, line 2: a is written again in its table; this line's value is used");
}

}  // namespace

namespace {

TEST_F(FilesystemTest, ChangedWatchedFilesComeBackAsTheirVirtualPaths) {
  capture_logger_t capture;
  int owner = 0;
  std::string local = write("textures/wall.png", "1");
  std::string stray = write("textures/stray.png", "1");
  ASSERT_GE(fs->watch_file(&owner, "/textures/wall.png"), 0);
  // Registered with the watcher alone, so the file system cannot map it back.
  ASSERT_GE(fw2::add_watch(&owner, stray), 0);
  // The watcher is polled at the given ticks: once before the writes, and twice after them, the
  // last more than a second later.
  fw2::poll_at(50);
  write("textures/wall.png", "2");
  write("textures/stray.png", "2");
  fw2::poll_at(100);
  fw2::poll_at(1101);
  std::vector<std::string> changed;
  fs->get_changed_files(&owner, changed);
  // Only the file watched through the file system comes back, as its virtual path; the stray one
  // is logged by its local path and dropped.
  EXPECT_EQ(changed, std::vector<std::string>{"/textures/wall.png"});
  EXPECT_EQ(capture.sink.messages,
            std::vector<std::string>{"Unable to find resolved to local mapping for: " + stray});
}

}  // namespace
