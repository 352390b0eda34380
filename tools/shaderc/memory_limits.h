#pragma once
// What one invocation of a shader may ask of the device's memory, bounded as D3D11 bounds it: the
// group-shared memory of a compute shader (32 KiB), its threads per group (1024, at most 64 along z),
// and the memory its private and function variables take (64 KiB, the 4096 registers of 16 bytes
// that indexable temporaries get). A few bytes of source can otherwise declare an array of gigabytes
// that the player's driver would have to give every invocation.

#include <cstdint>
#include <string>
#include <vector>

// An empty text when the module keeps within the bounds, otherwise what it passes ("group-shared
// memory of 1073741824 bytes, more than 32768"). A module it cannot walk passes.
std::string memory_limits_passed(const std::vector<uint32_t>& words);
