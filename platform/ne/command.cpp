// The command line of ne-write, its files, and its one way of reporting a failure.
#include "ne/command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "ne/error.h"
#include "ne/executable.h"

namespace ne {
namespace {

// Turns the arguments of ne-write into one output file. RunNeWrite has ReadOptions check the
// options, reads the four inputs whole, parses the definition and the symbols, and passes
// everything to WriteModule, which returns the finished file in memory. Only then does WriteWhole
// touch the disk. Mistakes in the arguments are printed where ReadOptions finds them, while later
// failures travel as an Error that RunNeWrite prints; both end in a result of 1.
constexpr char kUsage[] =
    "usage: ne-write --def MODULE.def --code CODE.bin --data DATA.bin --symbols SYMBOLS.txt "
    "--out OUTPUT [--data-size N]\n";

// The whole content of a file; throws Error naming it when it cannot be read.
std::string ReadWhole(const std::string& path) {
    // Cleared first, so that a value left by an earlier call is not reported as the cause. A
    // stream need not set errno, hence the fallback codes below.
    errno = 0;
    std::ifstream stream(path, std::ios::binary);
    if (!stream) {
        throw Error(path + ": cannot open: " + std::strerror(errno != 0 ? errno : ENOENT));
    }
    // The extra parentheses keep this from being parsed as a function declaration. An empty file
    // gives an empty string, not an error.
    std::string content((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) {
        throw Error(path + ": cannot read: " + std::strerror(errno != 0 ? errno : EIO));
    }
    return content;
}

std::vector<std::uint8_t> Bytes(const std::string& text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Writes bytes to a temporary file beside path and renames it to path, so that path is either
// absent or complete; the temporary file is removed on every failure.
void WriteWhole(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    // Beside the target, the temporary file is normally on the same file system, which a plain
    // rename needs.
    std::string temporary = path + ".partial";
    {
        errno = 0;
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        if (!stream) {
            throw Error(path + ": cannot create: " + std::strerror(errno != 0 ? errno : EACCES));
        }
        stream.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        stream.close();  // the flush at the close is where a full disk shows
        if (stream.fail()) {
            // Saved before the removal, which may itself change errno.
            int error = errno != 0 ? errno : EIO;
            std::remove(temporary.c_str());
            throw Error(path + ": cannot write: " + std::strerror(error));
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        std::remove(temporary.c_str());
        throw Error(path + ": cannot put in place: " + std::strerror(error));
    }
}

// An empty string means that the option was not given. The data size needs an optional because 0
// is a valid size.
struct Options {
    std::string definition, code, data, symbols, output;
    std::optional<std::uint32_t> dataSize;
};

// The options, or nothing after a usage message.
std::optional<Options> ReadOptions(const std::vector<std::string>& arguments,
                                   std::ostream& errors) {
    Options options;
    // Options come in pairs of name and value. A repeated option keeps its last value, and a value
    // is never checked for looking like an option.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& name = arguments[i];
        if (i + 1 >= arguments.size()) {
            errors << "ne-write: " << name << " needs a value\n" << kUsage;
            return std::nullopt;
        }
        const std::string& value = arguments[i + 1];
        std::string* target = name == "--def"       ? &options.definition
                              : name == "--code"    ? &options.code
                              : name == "--data"    ? &options.data
                              : name == "--symbols" ? &options.symbols
                              : name == "--out"     ? &options.output
                                                    : nullptr;
        if (target != nullptr) {
            *target = value;
        } else if (name == "--data-size") {
            // Decimal, or hexadecimal after 0x (never octal: a leading 0 is only a digit).
            bool hex = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
            std::size_t used = 0;
            unsigned long size = 0;
            try {
                // For 0x1F0, stoul reads 1F0 as 496 and sets used to 3; the prefix makes it 5, the
                // whole length. For 12k, used stays 2 of 3 and the value is refused.
                size = std::stoul(hex ? value.substr(2) : value, &used, hex ? 16 : 10);
                used += hex ? 2 : 0;
            } catch (const std::exception&) {
                used = 0;
            }
            // The sign needs its own test because stoul accepts a minus, so -0 would pass as 0. An
            // empty value needs one because its used count of 0 equals its length.
            if (used != value.size() || value.empty() || size > 0x10000 || value[0] == '-') {
                errors << "ne-write: --data-size '" << value
                       << "' is not a number of bytes from 0 to 65536\n";
                return std::nullopt;
            }
            options.dataSize = static_cast<std::uint32_t>(size);
        } else {
            errors << "ne-write: unknown option '" << name << "'\n" << kUsage;
            return std::nullopt;
        }
    }
    // An option given with an empty value counts as missing too. Only the first one missing, in
    // this order, is reported.
    for (const auto& [value, name] :
         {std::pair{&options.definition, "--def"}, std::pair{&options.code, "--code"},
          std::pair{&options.data, "--data"}, std::pair{&options.symbols, "--symbols"},
          std::pair{&options.output, "--out"}}) {
        if (value->empty()) {
            errors << "ne-write: " << name << " is missing\n" << kUsage;
            return std::nullopt;
        }
    }
    return options;
}

}  // namespace

int RunNeWrite(const std::vector<std::string>& arguments, std::ostream& errors) {
    std::optional<Options> options = ReadOptions(arguments, errors);
    if (!options) {
        return 1;
    }
    try {
        ModuleInputs inputs;
        inputs.definitionFile = options->definition;
        inputs.symbolFile = options->symbols;
        inputs.codeFile = options->code;
        inputs.dataFile = options->data;
        inputs.definition =
            ParseModuleDefinition(ReadWhole(options->definition), options->definition);
        inputs.code = Bytes(ReadWhole(options->code));
        inputs.data = Bytes(ReadWhole(options->data));
        inputs.symbols = ParseSymbols(ReadWhole(options->symbols), options->symbols);
        // The cap stops a huge length from wrapping in 32 bits: 4294967300 bytes would become 4.
        // CheckSizes still refuses such data by its real length.
        inputs.dataSize = options->dataSize.value_or(
            static_cast<std::uint32_t>(std::min<std::size_t>(inputs.data.size(), 0x10001)));
        std::vector<std::uint8_t> file = WriteModule(inputs);
        WriteWhole(options->output, file);
    } catch (const Error& error) {
        errors << "ne-write: " << error.what() << "\n";
        return 1;
    }
    return 0;
}

}  // namespace ne
