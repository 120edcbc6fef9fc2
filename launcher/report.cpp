#include "report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// printf's own formats, which the compiler checks at each call.
void report(InstallRecord *record, const char *format, ...) // NOLINT(cert-dcl50-cpp)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    fputs(text.c_str(), stdout);
    if (!record)
        return;
    // The terminal's line breaks do not belong in a record's one line.
    std::string line;
    for (const char c : text) {
        if (c != '\n')
            line += c;
        else if (!line.empty() && line.back() != ' ')
            line += ' ';
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    if (!line.empty())
        record->note(line);
}

void print_lines(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        fputs(line.c_str(), stdout);
}
