// Zero-filled sample buffers (host halves, packets) that start on a cache line, so that the
// copies' wide stores never straddle two lines.
#pragma once
#include <windows.h>

#include <stddef.h>

enum { kSampleBufferAlignment = 64 };

// NULL when the memory is not there.
void* AllocateSampleBuffer(size_t bytes);
// Accepts NULL.
void FreeSampleBuffer(void* buffer);

// A host channel's two halves, made the first time a stream uses them and kept by its record;
// both are handed to the host (NULL where the memory was not there). FALSE when either is
// missing.
BOOL ProvideHostHalves(void* halves[2], void* hostBuffers[2], size_t bytes);
