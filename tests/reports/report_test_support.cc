/*
 * Runs the korbal-report binary through the shell and reads its PDF output back with pdftotext.
 * runReport builds a single-quoted command line, discards stdout and sends stderr to a temporary
 * file, then keeps only the lines that begin with "korbal-report". pdfPages splits the `-layout`
 * text on form feeds into pages of whitespace-collapsed lines. pdfWords scans the `-bbox` output
 * with a regex and counts page tags to number each word's page. A pdftotext run that cannot start
 * or exits non-zero becomes a test failure, not an exception.
 */
#include "report_test_support.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace korbal::test {

namespace {

// Single-quotes for the shell; an embedded quote closes, escapes and reopens, so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& arg)
{
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Output of a command; the test fails when it cannot run.
std::string commandOutput(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0)
        ADD_FAILURE() << command << " failed (pdftotext comes with poppler-utils, see scripts/bootstrap)";
    return out;
}

// "&amp;" comes last so that "&amp;lt;" yields "&lt;" rather than "<"; each search resumes one
// past the replacement, so the inserted text is never rescanned.
std::string unescaped(std::string text)
{
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, c] : entities)
        for (auto at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string_view(entity).size(), c);
    return text;
}

// A string that does not parse leaves the value at 0.
double real(const std::string& text)
{
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

ReportRun runReport(const std::vector<std::string>& args)
{
    // mkstemp rewrites the X's in place with the created file's name; the descriptor is closed
    // because the shell reopens the file by that name.
    char errPath[] = "/tmp/korbal-report-err-XXXXXX";
    const int fd = mkstemp(errPath);
    close(fd);
    std::string command = quoted(KORBAL_REPORT_PATH);
    for (const std::string& arg : args)
        command += " " + quoted(arg);
    command += " >/dev/null 2>" + quoted(errPath);
    const int status = std::system(command.c_str());
    ReportRun run;
    // A run killed by signal N reports 128 + N, as shells do.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Qt's own notices (runtime folder, fonts) are not the tool's messages.
    std::istringstream lines(readFile(errPath));
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("korbal-report"))
            run.err += line + "\n";
    unlink(errPath);
    return run;
}

std::vector<std::vector<std::string>> pdfPages(const std::string& pdf)
{
    std::string text = commandOutput("pdftotext -layout " + quoted(pdf) + " -");
    // U+00A0 is two bytes in UTF-8, so two bytes become one space; the search resumes at the same
    // offset because the text shrank.
    for (auto at = text.find("\u00a0"); at != std::string::npos; at = text.find("\u00a0", at))
        text.replace(at, 2, " ");
    // Starts with one page; every form feed opens the next.
    std::vector<std::vector<std::string>> pages(1);
    std::string line;
    auto endLine = [&] {
        std::string collapsed;
        std::istringstream words(line);
        for (std::string word; words >> word;)
            collapsed += (collapsed.empty() ? "" : " ") + word;
        if (!collapsed.empty())
            pages.back().push_back(collapsed);
        line.clear();
    };
    for (char c : text) {
        if (c == '\n') {
            endLine();
        } else if (c == '\f') {
            endLine();
            pages.emplace_back();
        } else {
            line += c;
        }
    }
    endLine();
    // pdftotext ends the last page with a form feed too.
    if (pages.size() > 1 && pages.back().empty())
        pages.pop_back();
    return pages;
}

std::vector<PdfWord> pdfWords(const std::string& pdf)
{
    const std::string html = commandOutput("pdftotext -bbox " + quoted(pdf) + " -");
    std::vector<PdfWord> words;
    // Each match is either a page tag or a whole word element; counting page tags before their
    // words makes `page` 1-based.
    static const std::regex item(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    int page = 0;
    for (std::sregex_iterator it(html.begin(), html.end(), item), end; it != end; ++it) {
        const std::smatch& match = *it;
        if (match.str(0) == "<page ") {
            ++page;
            continue;
        }
        words.push_back({page, real(match.str(1)), real(match.str(2)), real(match.str(3)),
                         real(match.str(4)), unescaped(match.str(5))});
    }
    return words;
}

} // namespace korbal::test
