// The long sections of the data files (millions of series rows or mask cells) formatted on the worker
// threads in chunks, while the calling thread hands the finished chunks to the line writer in their
// order: the file gets the same bytes in the same writes as formatting row after row, and the
// progress reports fall after the same rows. Used by the DETECTION, VALIDATION and RFI MITIGATION
// exporters.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class TMiniPrestoCsvWriter;

// Appends the lines of one unit (a row, or a mask block of rows), each ending in CR LF.
using TUnitLines = std::function<void(std::string& out, std::size_t unit)>;

// Told after `count` units from `first` on have reached the writer; returns how many more units may
// follow before it must be told again (at least 1), so a progress report falls after the same unit as
// when every unit is told on its own.
using TUnitsWritten = std::function<std::size_t(std::size_t first, std::size_t count)>;

// Writes units [0, count) in order through `writer`, formatted `unitsPerChunk` at a time on up to
// platform::WorkerThreadCount() threads. `unitsWritten` runs on the calling thread; before the first
// unit it is told of 0 units from 0. The first failure (a write, a report, memory, a piece the pool
// could not run, worker threads that would not start) stops the pass and is raised here; the file then
// ends with whole lines.
void WriteUnitsInOrder(TMiniPrestoCsvWriter& writer, std::size_t count, std::size_t unitsPerChunk,
                       const TUnitLines& unitLines, const TUnitsWritten& unitsWritten);
