#include "tool_sandbox.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace korbal::testing {
namespace {

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

} // namespace

std::vector<std::string> RunResult::outLines() const { return splitLines(out); }
std::vector<std::string> RunResult::errLines() const { return splitLines(err); }

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    return text;
}

void ToolSandbox::SetUp()
{
    std::string pattern = (fs::temp_directory_path() / "korbal-dbf-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The canonical form, since the tool sees its working folder that way.
    m_folder = fs::canonical(pattern);
}

void ToolSandbox::TearDown()
{
    std::error_code ec;
    fs::remove_all(m_folder, ec);
}

// Standard input, output and error go through files beside the folder's
// tables, which keeps the runner free of pipe deadlocks whatever the sizes.
RunResult ToolSandbox::run(const std::vector<std::string>& args, const std::string& input) const
{
    return runLimited(args, input, -1);
}

RunResult ToolSandbox::runWithFileSizeLimit(const std::vector<std::string>& args, const std::string& input,
                                            std::int64_t fileSizeLimit) const
{
    return runLimited(args, input, fileSizeLimit);
}

RunResult ToolSandbox::runLimited(const std::vector<std::string>& args, const std::string& input,
                                  std::int64_t limit) const
{
    const fs::path in = m_folder / ".stdin", out = m_folder / ".stdout", err = m_folder / ".stderr";
    writeFile(in, input);
    std::vector<char*> argv;
    static char program[] = KORBAL_DBF_PATH;
    argv.push_back(program);
    std::vector<std::string> copies(args);
    for (std::string& a : copies)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fdIn = ::open(in.c_str(), O_RDONLY);
        const int fdOut = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fdErr = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fdIn < 0 || fdOut < 0 || fdErr < 0 || ::dup2(fdIn, 0) < 0 || ::dup2(fdOut, 1) < 0 || ::dup2(fdErr, 2) < 0
            || ::chdir(m_folder.c_str()) != 0)
            ::_exit(127);
        if (limit >= 0) {
            std::signal(SIGXFSZ, SIG_IGN); // stays ignored across exec
            rlimit l{};
            l.rlim_cur = l.rlim_max = rlim_t(limit);
            if (::setrlimit(RLIMIT_FSIZE, &l) != 0)
                ::_exit(127);
        }
        ::execv(program, argv.data());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) {
        ADD_FAILURE() << "could not run " << program;
        return result;
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(out);
    result.err = readFile(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
    return result;
}

void ToolSandbox::create(const std::string& table, const std::string& fields, const std::vector<std::string>& extra) const
{
    std::vector<std::string> args{"create", table, fields};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

void ToolSandbox::load(const std::string& table, const std::vector<std::string>& lines,
                       const std::vector<std::string>& extra) const
{
    std::vector<std::string> args{"load", table};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args, joinLines(lines));
    ASSERT_EQ(r.exitCode, 0) << r.err;
}

std::vector<std::string> ToolSandbox::dump(const std::string& table, const std::vector<std::string>& extra) const
{
    std::vector<std::string> args{"dump", table};
    args.insert(args.end(), extra.begin(), extra.end());
    const RunResult r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.outLines();
}

std::vector<std::uint8_t> ToolSandbox::readBytes(const std::string& name) const
{
    const std::string text = readFile(m_folder / name);
    return {text.begin(), text.end()};
}

void ToolSandbox::writeBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) const
{
    writeFile(m_folder / name, std::string(bytes.begin(), bytes.end()));
}

} // namespace korbal::testing
