// Build step: checks the catalog files as a set and writes the accessors and the embedded catalogs.
//
//   tavrick_catalog_gen OUT_DIR SOURCE.json OTHER.json...
//
// Writes OUT_DIR/locales/messages.h, OUT_DIR/messages.cpp and OUT_DIR/embedded_catalogs.cpp. Each
// file's locale is its name without ".json". Exits with status 1, writing nothing, when the catalogs
// do not hold the same keys in the same order, a pattern does not compile, or a translation uses
// other arguments than the source.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "locales/catalog_source.h"

namespace fs = std::filesystem;
using namespace tavrick;

namespace {

bool readFile(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return static_cast<bool>(in) || in.eof();
}

bool writeFile(const fs::path& path, const std::string& content) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    return static_cast<bool>(out);
}

// A C++ string literal of the bytes; bytes outside printable ASCII as three-digit octal escapes so
// the result does not depend on the compiler's source character set.
std::string cppLiteral(std::string_view bytes) {
    std::string out = "\"";
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n\"\n    \"";
        } else if (c < 0x20 || c >= 0x7f || c == '?') {  // '?' avoids trigraph-looking runs
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

// The English text as a one-line comment.
std::string commentText(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += "\\n";
        else if (c == '\\') out += "\\\\";
        else out += c;
    }
    return out;
}

// [a-z][A-Za-z0-9]* (extraUnderscore also allows '_'): usable as a C++ name and, with its first
// letter upper-cased, as a distinct accessor name.
bool lowerCamel(const std::string& s, bool extraUnderscore = false) {
    if (s.empty() || s[0] < 'a' || s[0] > 'z') return false;
    return std::all_of(s.begin(), s.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || (extraUnderscore && c == '_');
    });
}

std::string accessorName(const std::string& key) {
    std::string name = key;
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

constexpr const char* kHeaderNote = "// Generated at build time from the catalogs by tavrick_catalog_gen; do not edit.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::cerr << "usage: tavrick_catalog_gen OUT_DIR SOURCE.json [OTHER.json...]\n";
        return 2;
    }
    const fs::path outDir = argv[1];
    std::vector<locales::CatalogSource> catalogs;
    std::vector<std::string> raw;
    for (int i = 2; i < argc; ++i) {
        fs::path path = argv[i];
        std::string text;
        if (!readFile(path, text)) {
            std::cerr << "tavrick_catalog_gen: cannot read " << path << "\n";
            return 1;
        }
        auto catalog = locales::parseCatalog(path.stem().string(), text);
        if (!catalog.ok()) {
            std::cerr << "tavrick_catalog_gen: " << path.string() << ": " << catalog.error().message() << "\n";
            return 1;
        }
        catalogs.push_back(std::move(*catalog));
        raw.push_back(std::move(text));
    }
    if (auto st = locales::checkCatalogSet(catalogs); !st.ok()) {
        std::cerr << "tavrick_catalog_gen: " << st.error().message() << "\n";
        return 1;
    }

    std::ostringstream header, source, embedded;
    header << kHeaderNote
           << "// One accessor per message key of the source catalog: the message in the current locale.\n"
           << "#pragma once\n\n#include <cstdint>\n#include <string>\n#include <string_view>\n\n"
           << "namespace tavrick::locales {\n\n";
    source << kHeaderNote << "#include \"locales/messages.h\"\n\n#include \"locales/locale.h\"\n\n"
           << "namespace tavrick::locales {\n\n";
    for (const auto& [key, pattern] : catalogs.front().members) {
        if (locales::isMetadataKey(key)) continue;
        if (!lowerCamel(key)) {
            std::cerr << "tavrick_catalog_gen: key " << key << " is not lower camel case\n";
            return 1;
        }
        auto args = locales::patternArguments(pattern);  // checked above
        std::string params, call;
        for (const auto& arg : *args) {
            if (!lowerCamel(arg.name, true)) {
                std::cerr << "tavrick_catalog_gen: " << key << ": argument name " << arg.name << " is not usable\n";
                return 1;
            }
            if (!params.empty()) params += ", ", call += ", ";
            params += (arg.kind == locales::ArgKind::Number ? "int64_t " : "std::string_view ") + arg.name;
            call += "{\"" + arg.name + "\", " + arg.name + "}";
        }
        const std::string name = accessorName(key);
        header << "// " << commentText(pattern) << "\nstd::string " << name << "(" << params << ");\n";
        source << "std::string " << name << "(" << params << ") { return format(\"" << key << "\", current()"
               << (call.empty() ? "" : ", {" + call + "}") << "); }\n";
    }
    header << "\n}  // namespace tavrick::locales\n";
    source << "\n}  // namespace tavrick::locales\n";

    embedded << kHeaderNote << "#include \"locales/embedded.h\"\n\nnamespace tavrick::locales {\nnamespace {\n\n";
    for (std::size_t i = 0; i < catalogs.size(); ++i) {
        embedded << "constexpr char kCatalog" << i << "[] =\n    " << cppLiteral(raw[i]) << ";\n\n";
    }
    embedded << "constexpr EmbeddedCatalog kCatalogs[] = {\n";
    for (std::size_t i = 0; i < catalogs.size(); ++i) {
        embedded << "    {" << cppLiteral(catalogs[i].tag) << ", {kCatalog" << i << ", sizeof kCatalog" << i
                 << " - 1}},\n";
    }
    embedded << "};\n\n}  // namespace\n\nstd::span<const EmbeddedCatalog> embeddedCatalogs() { return kCatalogs; }\n\n"
             << "}  // namespace tavrick::locales\n";

    if (!writeFile(outDir / "locales" / "messages.h", header.str()) ||
        !writeFile(outDir / "messages.cpp", source.str()) ||
        !writeFile(outDir / "embedded_catalogs.cpp", embedded.str())) {
        std::cerr << "tavrick_catalog_gen: cannot write to " << outDir << "\n";
        return 1;
    }
    return 0;
}
