/*
 * Implements filesystem_t on Windows over the tree below the executable's folder. Each read path
 * is first screened by refused, then looked up in the lower-cased mappings, then in the one
 * mounted zip archive, then on disk, where disk_names_ matches names without regard to case.
 * Watches go through fw2 by local path, and watches_ maps each local path back to the path the
 * caller asked for. The mutex is taken around uses of the archive; create_filesystem_at builds the
 * object and makes it serial's default file system.
 */
#include "files/filesystem.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "files/case_insensitive_paths.h"
#include "files/toml_file.h"
#include "files/zip_archive.h"
#include "platform/win32/file_dialog.h"
#include "platform/win32/files.h"
#include "platform/win32/module.h"
#include "platform/win32/resources.h"
#include "support/files.h"
#include "support/fw2/file_watcher.h"
#include "support/log.h"
#include "support/log_text.h"
#include "support/paths.h"
#include "support/strings.h"

// Example: "textures/a.png" becomes "/textures/a.png"; a path with a drive such as "C:/x" is only
// normalised; an empty path stays empty.
std::string to_virtual_path(const std::string& path) {
  std::string n = normalize_path(path);
  if (n.size() > 2 && n[1] == ':' && (n[2] == '/' || n[2] == '\\')) return n;
  if (!n.empty() && n[0] != '/') n.insert(n.begin(), '/');
  return n;
}

namespace {

// Every reader goes through here, so no file name read from content reaches the disk outside the
// program's directory.
bool refused(const std::string& path) {
  // Paths that stay inside pass silently; only climbing ones are logged.
  if (!path_climbs_above_root(path)) return false;
  LOG_WRN("Refusing a path that climbs above the program's directory: %s", escape_for_log(path).c_str());
  return true;
}

// The one file system: mappings first, then the archive, then the disk.
class filesystem_impl_t final : public filesystem_t {
 public:
  explicit filesystem_impl_t(const std::string& exe_path);

  void shutdown() override {}
  void add_mappings(const path_mappings_t& mappings) override;
  bool mount_archive(const std::string& name) override;
  std::string get_base_dir() override { return base_dir_; }
  std::string get_exe_path() override { return exe_path_; }
  bool always_false() override { return false; }
  bool exists(const std::string& path) override;
  bool read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes,
                         uint64_t& size) override;
  bool read_text_file(const std::string& path, std::string& text) override;
  std::string resolve_local_path(const std::string& path, bool must_exist) override;
  std::string make_relative(const std::string& path) override;
  bool load_resource(const std::string& name, byte_vector_t& bytes) override;
  int64_t get_file_time(const std::string& path) override;
  bool create_directory(const std::string& path) override;
  std::string open_file_dialog(const std::string& title, const char* filter, const char* initial_dir,
                               uint32_t flags, void* owner) override;
  std::vector<std::pair<std::string, std::string>> list_pairs() override;
  std::vector<filesystem_file_t> find_files(const std::string& directory,
                                            const std::string& patterns) override;
  void poll_changes() override { fw2::poll(); }
  int watch_file(const void* owner, const std::string& path) override;
  void get_changed_files(const void* owner, std::vector<std::string>& out) override;
  int watch_file_callback(const std::string& path, bool call_now,
                          const std::function<void(const std::string&)>& callback) override;

 private:
  const std::string* find_mapping(const std::string& path) const;
  void find_in_directory(const std::string& local_dir, const std::string& suffix,
                         std::vector<filesystem_file_t>& found);

  // Lower-cased requested path to the lower-cased path it stands for.
  std::unordered_map<std::string, std::string> mappings_;
  case_insensitive_paths_t disk_names_;
  zip_archive_t archive_;
  // False until an open succeeds, and again after a failed one; reads skip the archive while it is
  // false.
  bool archive_mounted_ = false;
  std::string exe_path_;
  // Directory part of the executable path, with forward slashes; disk lookups and relative paths
  // start here.
  std::string base_dir_;
  // Local path to the path given to watch_file; a later watch of the same local path replaces the
  // earlier name.
  std::unordered_map<std::string, std::string> watches_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  // Held while archive_ or archive_mounted_ is used.
  std::mutex mutex_;
};

filesystem_impl_t::filesystem_impl_t(const std::string& exe_path) : exe_path_(exe_path) {
  split_dir_name_ext(to_forward_slashes(exe_path), &base_dir_);
}

void filesystem_impl_t::add_mappings(const path_mappings_t& mappings) {
  // Keys and targets are stored lower-cased, while find_mapping compares a request without folding
  // its case; a repeated key keeps the last target.
  for (const auto& [from, to] : mappings) mappings_[to_lower(from)] = to_lower(to);
}

const std::string* filesystem_impl_t::find_mapping(const std::string& path) const {
  auto it = mappings_.find(path);
  return it == mappings_.end() ? nullptr : &it->second;
}

bool filesystem_impl_t::mount_archive(const std::string& name) {
  // full only names the archive in the warning; the archive itself must exist on disk below the
  // base directory.
  std::string full = append_path_backslash(base_dir_, to_virtual_path(name));
  const std::string local = resolve_local_path(to_virtual_path(name), true);
  if (local.empty()) {
    LOG_WRN("Attempting to non-existant archive: %s", escape_for_log(full).c_str());
    return false;
  }
  // The lock is taken only after the disk lookup, around the open itself.
  std::lock_guard lock(mutex_);
  // A failed open has already ended the previous archive, so nothing stays mounted.
  archive_mounted_ = archive_.open(local);
  if (!archive_mounted_) LOG_WRN("Error mounting archive: %s", escape_for_log(name).c_str());
  return archive_mounted_;
}

// Names on the disk are matched without regard to case: the virtual paths and the mappings arrive
// lower-cased, the files keep the case they were written with.
std::string filesystem_impl_t::resolve_local_path(const std::string& path, bool must_exist) {
  if (refused(path)) return std::string();
  // With no base directory, lookups start at the root.
  const std::string base = base_dir_.empty() ? std::string("/") : base_dir_;
  // No existence check here, for directories about to be created or a dialog's start folder.
  if (!must_exist) return disk_names_.find_existing_part(base, path);
  // Case-insensitive lookup; the result must also pass file_exists to count.
  std::string local = disk_names_.find(base, path);
  if (local.empty() || !file_exists(local)) return std::string();
  return local;
}

bool filesystem_impl_t::exists(const std::string& path) {
  if (refused(path)) return false;
  std::string trimmed = trim_slashes(path);
  // A mapped path is looked for on disk only, never in the archive.
  if (const std::string* mapped = find_mapping(path)) return !resolve_local_path(*mapped, true).empty();
  {
    std::lock_guard lock(mutex_);
    // With an archive mounted, an unmapped path is answered by the archive alone.
    if (archive_mounted_) return archive_.locate(trimmed).has_value();
  }
  return !resolve_local_path(path, true).empty();
}

bool filesystem_impl_t::read_file_at_most(const std::string& path, uint64_t max_bytes, byte_vector_t& bytes,
                                          uint64_t& size) {
  // Zero until a file is found, so a missing file reports size 0.
  size = 0;
  if (refused(path)) return false;
  std::string file = to_virtual_path(path);
  std::string trimmed = trim_slashes(path);
  // A mapping replaces the path and skips the archive.
  if (const std::string* mapped = find_mapping(path)) {
    file = *mapped;
  } else {
    std::lock_guard lock(mutex_);
    if (archive_mounted_) {
      if (auto index = archive_.locate(trimmed)) {
        if (auto entry_size = archive_.uncompressed_size(*index)) {
          size = *entry_size;
          // The entry's size is checked before extraction, so an oversized entry costs no memory
          // and leaves size set for the caller.
          if (size > max_bytes) return false;
          return archive_.extract(*index, size, bytes);
        }
      }
    }
  }
  // Reached for mapped paths, without an archive, or when the archive has no such entry or no size
  // for it.
  std::string local = resolve_local_path(file, true);
  if (local.empty()) return false;
  // An empty file must not read as whatever the vector held before.
  bytes.clear();
  return read_whole_file(local, bytes, max_bytes, size);
}

bool filesystem_impl_t::read_text_file(const std::string& path, std::string& text) {
  byte_vector_t bytes;
  // Bytes are copied into the string unchanged, with no encoding conversion; an empty file gives
  // an empty text.
  if (!read_file(path, bytes)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

std::string filesystem_impl_t::make_relative(const std::string& path) {
  std::string n = normalize_path(path);
  // Example with base "/a/b": "/a/b/c/d" gives "/c/d", "/a/b" gives "/", "/a/bin" comes back
  // unchanged. An empty base keeps every path, rooted with '/'.
  std::string base = normalize_path(base_dir_);
  // Only a whole directory prefix counts: /a/bin is not below /a/b.
  if (n.compare(0, base.size(), base) != 0 ||
      (n.size() > base.size() && n[base.size()] != '/' && !base.empty() && base.back() != '/'))
    return n;
  std::string rest = n.substr(base.size());
  // A base ending in '/' leaves the rest without one, so it is put back.
  if (rest.empty() || rest[0] != '/') rest.insert(rest.begin(), '/');
  return rest;
}

bool filesystem_impl_t::load_resource(const std::string& name, byte_vector_t& bytes) {
  // A null module searches the executable's own RCDATA resources.
  HRSRC resource = FindResourceA(nullptr, name.c_str(), RT_RCDATA);
  if (!resource) return false;
  HGLOBAL data = LoadResource(nullptr, resource);
  if (!data) return false;
  const void* locked = LockResource(data);
  DWORD size = SizeofResource(nullptr, resource);
  // An empty resource counts as missing.
  if (!locked || size == 0) return false;
  const auto* begin = static_cast<const uint8_t*>(locked);
  bytes.assign(begin, begin + size);
  return true;
}

int64_t filesystem_impl_t::get_file_time(const std::string& path) {
  std::string local = resolve_local_path(path, true);
  struct stat st {};
  if (local.empty() || ::stat(local.c_str(), &st) != 0) return 0;
  // Modification time in seconds; 0 also stands for a missing file or a failed stat.
  return static_cast<int64_t>(st.st_mtime);
}

bool filesystem_impl_t::create_directory(const std::string& path) {
  std::string local = resolve_local_path(path, false);
  if (local.empty()) return false;
  // Creates every missing parent too; an existing directory counts as success.
  int result = SHCreateDirectoryExA(nullptr, local.c_str(), nullptr);
  return result == 0 || result == static_cast<int>(ERROR_FILE_EXISTS) ||
         result == static_cast<int>(ERROR_ALREADY_EXISTS);
}

std::string filesystem_impl_t::open_file_dialog(const std::string& title, const char* filter,
                                                const char* initial_dir, uint32_t flags, void* owner) {
  std::string local_dir;
  if (initial_dir) {
    // The start folder need not exist to resolve; it is used only if it is a directory, with back
    // slashes.
    std::string candidate = resolve_local_path(initial_dir, false);
    if (directory_exists(candidate)) local_dir = replace_char(candidate, '/', '\\');
  }
  char file[MAX_PATH] = {};
  OPENFILENAMEA dialog;
  dialog.lStructSize = sizeof(OPENFILENAMEA);
  dialog.hwndOwner = static_cast<HWND>(owner);
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH;
  dialog.lpstrFilter = filter;
  dialog.lpstrInitialDir = initial_dir ? local_dir.c_str() : nullptr;
  dialog.lpstrTitle = title.c_str();
  dialog.Flags = flags;
  // Cancel or failure gives an empty string; otherwise the chosen path is made relative to the
  // base directory when it lies below it.
  if (!GetOpenFileNameA(&dialog)) return std::string();
  return make_relative(file);
}

std::vector<std::pair<std::string, std::string>> filesystem_impl_t::list_pairs() { return pairs_; }

void filesystem_impl_t::find_in_directory(const std::string& local_dir, const std::string& suffix,
                                          std::vector<filesystem_file_t>& found) {
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(append_path_backslash(local_dir, "*.*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = data.cFileName;
    // Skipping these keeps the recursion from revisiting the directory and its parent.
    if (name == "." || name == "..") continue;
    std::string child = append_path_backslash(local_dir, name);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Subdirectories are searched at any depth and are not listed themselves.
      find_in_directory(child, suffix, found);
    } else if (name.size() >= suffix.size() &&
               name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      filesystem_file_t file;
      file.local_path = normalize_path(child);
      file.virtual_path = make_relative(file.local_path);
      file.file_name = name;
      // The stem is taken from the virtual path.
      split_dir_name_ext(file.virtual_path, nullptr, &file.stem);
      file.attributes = data.dwFileAttributes;
      found.push_back(std::move(file));
    }
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

std::vector<filesystem_file_t> filesystem_impl_t::find_files(const std::string& directory,
                                                             const std::string& patterns) {
  std::vector<filesystem_file_t> found;
  for (const std::string& pattern : split_string(patterns, ';')) {
    // Example: "*.png;*.jpg" searches for the suffixes ".png" and ".jpg"; a pattern without a
    // leading '*' is used whole as a suffix. Each pattern walks the tree again, so a file matching
    // two patterns is listed twice.
    std::string suffix = !pattern.empty() && pattern[0] == '*' ? pattern.substr(1) : pattern;
    // The directory is appended to the base directory as given, without case matching.
    find_in_directory(append_path_backslash(base_dir_, directory), suffix, found);
  }
  return found;
}

int filesystem_impl_t::watch_file(const void* owner, const std::string& path) {
  std::string local = resolve_local_path(path, true);
  // -1 for a path not found on disk; otherwise the id fw2 gives.
  if (local.empty()) return -1;
  watches_[local] = path;
  return fw2::add_watch(owner, local);
}

void filesystem_impl_t::get_changed_files(const void* owner, std::vector<std::string>& out) {
  // Cleared first, so out holds only this call's changes.
  out.clear();
  std::vector<std::string> locals;
  fw2::take_changes(owner, locals);
  for (const std::string& local : locals) {
    auto it = watches_.find(local);
    // A changed local path with no recorded watch is logged and dropped.
    if (it != watches_.end())
      out.push_back(it->second);
    else
      LOG_INF("Unable to find resolved to local mapping for: %s", escape_for_log(local).c_str());
  }
}

int filesystem_impl_t::watch_file_callback(const std::string& path, bool call_now,
                                           const std::function<void(const std::string&)>& callback) {
  // No watch is registered: the callback runs only here, and only when call_now is set.
  if (call_now) callback(path);
  return 0;
}

}  // namespace

tl::expected<filesystem_t*, std::string> create_filesystem_at(const std::string& exe_path) {
  // Each call makes a new object, owned by the caller, and replaces serial's default with it; the
  // shown code never returns an error.
  auto* filesystem = new filesystem_impl_t(exe_path);
  serial::set_default_filesystem(filesystem);
  return filesystem;
}

tl::expected<filesystem_t*, std::string> create_filesystem() {
  char exe_path[MAX_PATH] = {};
  // Path of the running executable, whose directory becomes the base.
  GetModuleFileNameA(nullptr, exe_path, MAX_PATH);
  return create_filesystem_at(exe_path);
}
