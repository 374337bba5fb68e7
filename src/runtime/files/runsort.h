// Sorting more than fits in memory. Items (byte strings) are gathered up to a memory budget;
// each full buffer is sorted and written as a run to a temporary folder beside the data
// file, and the runs are merged, many at a time, when read back. Items come back in byte
// order (a shorter item before the longer ones it begins). Every file step goes through the
// I/O layer (io.h), so a failing one reaches the caller as its error code.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rt {

// A temporary folder beside a data file, NAME.DAT.$<pid>.<n>, made when a file is first
// asked of it and removed, with what it holds, when it goes. Opening the data file removes
// the folder of a process that is gone (a run cut short by a kill or a power cut).
class TempFolder {
 public:
  explicit TempFolder(const std::string& dataPath);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // A new empty file in the folder, open for reading and writing: its descriptor, or minus
  // the error code (errors.h) when it cannot be made.
  int newFile(std::string& filePath);
  // Closes and removes a file of newFile.
  void drop(int fd, const std::string& filePath);

 private:
  std::string path_;
  bool made_ = false;
  unsigned serial_ = 0;  // files made so far
  std::vector<std::string> files_;
};

// True for the name of a TempFolder of a data file named `dataName` (base name, any case),
// with the process id it belongs to.
bool tempFolderOf(const std::string& dataName, const std::string& name, long& pid);

class RunSorter {
 public:
  // Runs go to `folder`; the buffer holds about `budget` bytes (at least a few KiB).
  RunSorter(TempFolder& folder, std::size_t budget);
  ~RunSorter();
  RunSorter(const RunSorter&) = delete;
  RunSorter& operator=(const RunSorter&) = delete;

  // 0, or the error code of a run that could not be written.
  int add(std::span<const std::uint8_t> item);
  // After the last add: 0 when the items can be read back in order.
  int finish();
  // The next item in order (valid until the next call); false at the end or on an error.
  bool next(std::span<const std::uint8_t>& item);
  // The error code that stopped add, finish or next (0 none).
  int error() const { return error_; }
  // Runs written so far (0: everything stayed in memory).
  std::size_t runs() const { return runsWritten_; }

  struct Run;

 private:
  int spill();
  int mergeRuns(std::size_t from, std::size_t count);
  int startMerge(std::size_t from, std::size_t count);
  bool nextMerged(std::span<const std::uint8_t>& item);

  TempFolder& folder_;
  std::size_t budget_;
  std::vector<std::uint8_t> arena_;   // items, each as a 4-byte length and its bytes
  std::vector<std::size_t> offsets_;  // where each item of the arena starts
  std::size_t served_ = 0;            // items of the arena read back (no run written)
  std::vector<std::unique_ptr<Run>> runs_;
  std::vector<std::size_t> heap_;                       // runs being merged, smallest item first
  std::size_t lastRun_ = static_cast<std::size_t>(-1);  // the run of the item last returned
  std::size_t runsWritten_ = 0;
  bool finished_ = false;
  int error_ = 0;
};

}  // namespace rt
