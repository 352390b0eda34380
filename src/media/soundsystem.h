#pragma once
// The sound system: the production's music, and the engine's clock while music is loaded.

#include <string>
#include <vector>

#include <tl/expected.hpp>

namespace serial {
class value_t;
}

class soundsystem_t {
 public:
  virtual void shutdown() = 0;
  virtual void unload() = 0;
  virtual void save(serial::value_t& parent) = 0;
  virtual bool load(const serial::value_t& root) = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual bool has_music() = 0;
  virtual float get_volume() = 0;
  virtual void set_volume(float volume) = 0;
  virtual float get_length() = 0;
  virtual float get_position() = 0;
  virtual void set_position(float seconds) = 0;
  virtual bool load_music(const std::string& path) = 0;
  virtual void free_music() = 0;
  virtual std::string get_soundtrack() = 0;
  virtual double get_position_precise() = 0;
  virtual std::vector<float> get_beats(int list) = 0;
  virtual void set_beats(int list, const std::vector<float>& beats) = 0;
  // Starts reading and decoding the soundtrack that load(root) will name, on a task-scheduler
  // worker, so that load finds it decoded; load then behaves, and reports, exactly as it would
  // have. Doing nothing is always right.
  virtual void begin_load(const serial::value_t& root) { (void)root; }

 protected:
  ~soundsystem_t() = default;
};

// Opens the audio output, then the soundtrack the project's root names, on a scheduler worker
// while the engine's other services start: opening the output mostly waits on the audio driver.
// The next create_soundsystem takes the output and reports its failure as it would have; the
// soundtrack goes to that sound system's first load of it, as with begin_load. Without workers in
// the task scheduler it does nothing, and everything starts in order.
void start_soundsystem(const serial::value_t& project_root);
// Ends a start that no create_soundsystem will take, releasing what it opened.
void cancel_soundsystem_start();
// Initialises the audio output, or takes the one start_soundsystem opened, and registers the new
// sound system in the engine context. Only a failed creation deletes the object; shutdown releases
// the audio output and may run repeatedly.
tl::expected<soundsystem_t*, std::string> create_soundsystem();
// Deletes a sound system after its shutdown. The player never does (the object lives as long as
// the process); whatever else creates one, a test, deletes it with this.
void destroy_soundsystem(soundsystem_t* soundsystem);
