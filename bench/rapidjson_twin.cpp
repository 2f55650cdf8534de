// The peer of `treebrace-json --layout=compact|tabbed FILE` for whole-process comparisons
// (bench/tool_vs_twin.py): the same job done with RapidJSON. It reads the file in one go, parses it
// into a DOM with full-precision numbers (our reader reads every number exactly too), and writes it
// compact (Writer) or with one TAB per level (PrettyWriter) to standard output through a 1 MiB
// buffer. Benchmark use only.
//
// Usage: rapidjson-twin compact|tabbed FILE
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/writer.h>

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "compact") != 0 && std::strcmp(argv[1], "tabbed") != 0)) {
        std::fprintf(stderr, "usage: rapidjson-twin compact|tabbed FILE\n");
        return 2;
    }
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) {
        std::perror(argv[2]);
        return 2;
    }
    std::fseek(in, 0, SEEK_END);
    const long size = std::ftell(in);
    std::fseek(in, 0, SEEK_SET);
    std::string text(size_t(size), '\0');
    const size_t got = std::fread(text.data(), 1, text.size(), in);
    std::fclose(in);
    if (got != text.size()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 2;
    }

    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (document.HasParseError()) {
        std::fprintf(stderr, "parse error at %zu\n", document.GetErrorOffset());
        return 1;
    }
    std::string().swap(text);  // as the tool, the source is freed before writing

    const size_t bufferSize = size_t(1) << 20;
    std::unique_ptr<char[]> buffer(new char[bufferSize]);
    rapidjson::FileWriteStream out(stdout, buffer.get(), bufferSize);
    if (std::strcmp(argv[1], "compact") == 0) {
        rapidjson::Writer<rapidjson::FileWriteStream> writer(out);
        document.Accept(writer);
    } else {
        rapidjson::PrettyWriter<rapidjson::FileWriteStream> writer(out);
        writer.SetIndent('\t', 1);
        document.Accept(writer);
    }
    out.Flush();
    return std::fflush(stdout) == 0 ? 0 : 2;
}
