#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korbal::testing {

//! What one run of korbal-dbf left behind.
struct RunResult {
    int exitCode = -1; //!< the exit status, or 128 + signal when killed
    std::string out;
    std::string err;

    std::vector<std::string> outLines() const;
    std::vector<std::string> errLines() const;
};

//! A fixture that runs the real korbal-dbf binary in a folder of its own
//! (made with mkdtemp, removed afterwards), so that table names in the
//! tests are plain relative names and the engine's messages name
//! folder()/NAME.
class ToolSandbox : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    //! Runs the tool with `args`, `input` on its standard input.
    RunResult run(const std::vector<std::string>& args, const std::string& input = {}) const;
    //! The same with files limited to `fileSizeLimit` bytes, as on a full
    //! disk: a write beyond fails (EFBIG) instead of ending the tool.
    RunResult runWithFileSizeLimit(const std::vector<std::string>& args, const std::string& input,
                                   std::int64_t fileSizeLimit) const;

    //! Full path of a file in the folder, as the engine's messages show it.
    std::string path(const std::string& name) const { return (m_folder / name).string(); }

    // Shortcuts that fail the test when the tool fails.
    void create(const std::string& table, const std::string& fields, const std::vector<std::string>& extra = {}) const;
    void load(const std::string& table, const std::vector<std::string>& lines,
              const std::vector<std::string>& extra = {}) const;
    std::vector<std::string> dump(const std::string& table, const std::vector<std::string>& extra = {}) const;

    std::vector<std::uint8_t> readBytes(const std::string& name) const;
    void writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

private:
    RunResult runLimited(const std::vector<std::string>& args, const std::string& input, std::int64_t limit) const;

    std::filesystem::path m_folder;
};

//! Lines joined with '\n' after each, as the tool reads and writes them.
std::string joinLines(const std::vector<std::string>& lines);

} // namespace korbal::testing
