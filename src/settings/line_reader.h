// Line-by-line reading of the suite's single-byte text files, keeping only the
// start of each line, so a file of any size or content is read in bounded memory.
#pragma once

#include <QByteArray>
#include <QFile>

namespace settings {

// A line ends at LF; a CR right before the LF (or right before the end of the
// file) belongs to the line end. Any other byte, NUL and lone CR included, is
// part of the line.
class LineReader {
  public:
    // `file` is open for reading and outlives the reader.
    LineReader(QFile& file, qsizetype keep) : file_(file), keep_(keep) {}

    // The first `keep` bytes of the next line, without its line end. False at
    // the end of the file. Throws std::runtime_error naming the file when it
    // cannot be read.
    bool next(QByteArray& line);

  private:
    QFile& file_;
    qsizetype keep_;
};

} // namespace settings
