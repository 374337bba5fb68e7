// Documents a report run makes whole (a PDF, a CSV file): written under a name of their own
// and, when complete, put in place under the disk file's name or handed to the print queue
// of a pdf: port as one job.
//
// A disk file's document is made beside it (NAME-xxxxxx) and renamed over it when written
// whole and synced, so that a document that could not be written (no right, a full disk)
// leaves nothing half written under the name asked for, and an earlier file of that name
// stays as it was. A pdf: port's document is kept in a file of the current directory
// (LPT1-xxxxxx.PDF) until the queue has it; one the queue does not take stays there, and
// the message line says so.
#pragma once
#include <memory>
#include <string>
#include <string_view>

namespace vend {

// What a report becomes on an output: a disk file by the ending of its name (".PDF",
// ".CSV", any case), a port by its setting ("pdf:QUEUE"); anything else is text.
enum class OutputForm { Text, Pdf, Csv };
OutputForm outputForm(std::string_view device);

class DocumentJob {
 public:
  // For a device name (a disk file, or a port set to pdf:); nullptr, with a message box
  // saying why, when the document's file cannot be made.
  static std::unique_ptr<DocumentJob> open(std::string_view device);
  ~DocumentJob();  // a document never committed is removed
  DocumentJob(const DocumentJob&) = delete;
  DocumentJob& operator=(const DocumentJob&) = delete;

  // False (and every later write ignored) once a write failed; the error code says why.
  bool write(std::string_view bytes);
  // Marks the document failed (its maker could not finish it).
  void fail();
  // The document complete: in place under the disk file's name, or handed to the queue
  // with this copy count. False when it could not be; a message box has said why.
  bool commit(int copies = 1);

 private:
  DocumentJob() = default;
  std::string shown_;   // the name as the user gave it, for messages
  std::string target_;  // the disk file's path; empty for a queue
  std::string port_;    // the port, for a queue
  std::string queue_;
  std::string temp_;
  int fd_ = -1;
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace vend
