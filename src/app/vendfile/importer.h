// Adding the rows of a CSV file (a header row of column names, then one row per record) to
// a data file through the record services, creating the file when it is missing. Nothing
// is written unless every row is good: the rows are read twice, streamed. The first pass
// parses every row and looks its unique keys up in the file; the key values also go to a
// sort in runs beside the data file (runsort.h), whose merge finds the rows that repeat one
// another. The second pass adds the rows in one batch; a failure then takes back what was
// added. Memory stays within a bound whatever the number of rows.
#pragma once
#include <cstddef>
#include <ostream>
#include <string>

#include "runtime/files/records.h"

namespace vend::importer {

struct Options {
  // Bytes of key values sorted in memory before a run is written to disk.
  std::size_t sortBudget = std::size_t{16} << 20;
  // Bytes of key nodes the batch that adds the rows keeps in memory (0: the key files' own
  // batch size, up to 128 MiB per key).
  std::size_t batchBudget = 0;
};

// Imports `csvPath` into the data file of `decl` at host path `dataPath`, called `dataName`
// in messages. Says what was imported on `out` and every problem on `err`, one line each
// ("ROWS.csv line 4: ZIP: ..."), ending with what became of the file. The exit status: 0
// when every row was added, 1 otherwise.
int run(const rt::FileDecl& decl, const std::string& dataPath, const std::string& dataName,
        const std::string& csvPath, std::ostream& out, std::ostream& err,
        const Options& options = {});

// Names the file, gives it its owner password (`ownerPassword` when given, else the
// setting's), and opens it for this station alone (`exclusive`) or shared; a failure is
// said on `err`, with the remedy where there is one.
bool openFile(rt::RecordFile& f, const std::string& dataPath, const std::string& dataName,
              bool exclusive, std::ostream& err, const std::string* ownerPassword = nullptr);
// Why this user cannot change the file set (the data file, its key files and journal, the
// folder they are in): "no right to write NETCODE.DAT: owner root, mode 0644", "the file
// system of NETCODE.DAT is read-only"; empty when nothing stands in the way. The record
// services report both as a file in use, which is what remains when this finds nothing.
std::string whyNotWritable(const rt::FileDecl& decl, const std::string& dataPath);
// Names the file and gives it its owner password (see files.h), without opening it.
void nameFile(rt::RecordFile& f, const std::string& dataPath);
// The owner password of the files declared with one.
std::string ownerPassword(const rt::FileDecl& decl);

}  // namespace vend::importer
