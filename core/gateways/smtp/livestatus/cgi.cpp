#include "cgi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {
// A form of a few parameters: a body beyond this is no request of ours.
constexpr long kMaxBody = 64 * 1024;

[[noreturn]] void refuse(const char* message) {
    fputs(message, stderr);
    exit(1);
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "+" as a blank, then %XX as its byte; a broken escape stays as it is.
std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
                   hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}
} // namespace

void SplitCgiText(const std::string& text, std::vector<CgiEntry>* list) {
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos) end = text.size();
        std::string pair = text.substr(at, end - at);
        at = end + 1;
        if (pair.empty()) continue;
        size_t eq = pair.find('=');
        CgiEntry e;
        e.name = unescape(pair.substr(0, eq));
        if (eq != std::string::npos) e.value = unescape(pair.substr(eq + 1));
        list->push_back(std::move(e));
    }
}

int ParseCgiInput(std::vector<CgiEntry>* list) {
    const char* type = getenv("CONTENT_TYPE");
    // Uploads would land in files named by the client: none are taken.
    if (type && strstr(type, "multipart/form-data"))
        refuse("cgihtml Error: multipart input refused\n");
    const char* method = getenv("REQUEST_METHOD");
    std::string text;
    if (!method) {
        fputs("\n--- cgihtml Interactive Mode ---\n", stderr);
        fputs("Enter CGI input string.  Remember to encode appropriate ", stderr);
        fputs("characters.\nPress ENTER when done:\n\n", stderr);
        std::getline(std::cin, text);
        fprintf(stderr, "\n Input string: %s\nString length: %d\n", text.c_str(),
                static_cast<int>(text.size()));
        fputs("--- end cgihtml Interactive Mode ---\n\n", stderr);
    } else if (strcmp(method, "POST") == 0) {
        const char* length = getenv("CONTENT_LENGTH");
        if (!length || !*length) refuse("caught by cgihtml: CONTENT_LENGTH is null\n");
        char* stop = nullptr;
        long n = strtol(length, &stop, 10);
        if (*stop || n < 0 || n > kMaxBody) refuse("caught by cgihtml: CONTENT_LENGTH invalid\n");
        text.resize(static_cast<size_t>(n));
        if (n && fread(text.data(), 1, static_cast<size_t>(n), stdin) != static_cast<size_t>(n))
            refuse("caught by cgihtml: input length < CONTENT_LENGTH\n");
    } else if (strcmp(method, "GET") == 0) {
        const char* query = getenv("QUERY_STRING");
        if (!query) refuse("caught by cgihtml: QUERY_STRING is null\n");
        text = query;
    } else {
        refuse("caught by cgihtml: REQUEST_METHOD invalid\n");
    }
    SplitCgiText(text, list);
    return static_cast<int>(list->size());
}

const std::string* GetCgiValue(const std::vector<CgiEntry>& list, const char* name) {
    for (const CgiEntry& e : list)
        if (e.name == name) return &e.value;
    return nullptr;
}

std::string Html(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void WriteContentType() {
    fputs("Content-type: text/html\r\n\r\n", stdout);
}

void BeginPage(const char* title) {
    printf("<html> <head>\n<title>%s</title>\n</head>\n\n<body>\n", title);
}

void EndPage() {
    fputs("</body> </html>\n", stdout);
}

void ReportError(const std::string& message) {
    printf("<hr><h2 align=center>Error</h2><p align=center><b>%s</b></p><hr>",
           Html(message).c_str());
    EndPage();
}
