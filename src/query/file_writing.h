#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace korbal::query {

//! Replaces the content of `file` in one step: the bytes go to a new file
//! beside it, are flushed to the disk, and that file takes the name. A
//! reader sees the old content or the new one, never a part; a failure
//! leaves the old file as it was. KorbalError with a French message on
//! failure.
void replaceFile(const std::filesystem::path& file, std::string_view bytes);

//! A file written from the start in large blocks, flushed to the disk on
//! Finish(). Destroying an unfinished writer closes the file as it stands.
class BufferedFile {
public:
    //! Creates the file, or empties it. KorbalError when it cannot.
    explicit BufferedFile(const std::filesystem::path& file);
    ~BufferedFile();
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    void Write(std::string_view bytes);
    //! Writes what is buffered, flushes to the disk and closes.
    void Finish();

private:
    void drain();
    [[noreturn]] void fail(int error) const;

    std::filesystem::path m_file;
    int m_fd = -1;
    std::string m_buffer;
};

namespace filemsg {
inline constexpr std::string_view CannotWrite = "Impossible d'écrire le fichier %s : %s";
} // namespace filemsg

} // namespace korbal::query
