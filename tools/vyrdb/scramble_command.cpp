/*
 * Runs the engine's scrambler over a whole text or over each of its lines, in either direction.
 * Scrambling reads the input, decodes the source escapes if asked, scrambles and writes;
 * descrambling goes the other way and escapes last. Escapes thus apply to the plain side only. The
 * output is gathered in memory and written once, so a bad escape in a late line leaves no partial
 * output.
 */
#include "tools/vyrdb/scramble_command.h"

#include <utility>
#include <vector>

#include "common/scramble.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/escapes.h"

namespace vyr::tools {

namespace {

// Splits at LF, dropping a CR before it; a final line break ends the last line.
std::vector<std::string> SplitLines(const std::string& text) {
  // "a\r\nb\n" gives "a" and "b". Blank lines are kept as empty strings, and an empty text gives
  // no lines at all.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// Turns a decoding error into a Failure that starts with `where`, the place in the input.
std::string Unescaped(const std::string& text, const std::string& where) {
  std::string error;
  auto decoded = DecodeEscapes(text, error);
  if (!decoded) throw Failure{where + ": " + error};
  return *decoded;
}

}  // namespace

ScrambleCommands AddScrambleCommands(CLI::App& app, TextArgs& scramble, TextArgs& descramble) {
  CLI::App* scrambleCmd = app.add_subcommand(
      "scramble", "Scramble text: skip data as a whole, or fix-script lines with --lines");
  CLI::App* descrambleCmd =
      app.add_subcommand("descramble", "Unscramble skip data, or fix-script lines with --lines");
  // The pairs hold pointers, so the options bind to the caller's structs and not to copies that
  // end with the loop.
  for (auto [cmd, args] :
       {std::pair{scrambleCmd, &scramble}, std::pair{descrambleCmd, &descramble}}) {
    cmd->add_option("FILE", args->input, "Input file (default: standard input)");
    cmd->add_option("-o,--output", args->output, "Output file (default: standard output)");
    cmd->add_flag("--lines", args->lines,
                  "One text per line; scrambled lines end in CR LF, as in fix scripts");
    cmd->add_flag("--escapes", args->escapes,
                  "Plain text uses the source escapes (\\<SEP>, \\<HH>, ...)");
  }
  // Only scramble pads, so descramble gets no such option.
  scrambleCmd
      ->add_option("--pad", scramble.pad,
                   "Pad of odd-length texts: space, or del (\"&DEL&\", fix scripts)")
      ->check(CLI::IsMember({"space", "del"}))
      ->capture_default_str();
  return {scrambleCmd, descrambleCmd};
}

int RunScrambleCommand(const TextArgs& args) {
  const vyr::PadMode pad = args.pad == "del" ? vyr::PadMode::kDel : vyr::PadMode::kSpace;
  const std::string text = ReadInput(args.input);
  const std::string name = args.input.empty() || args.input == "-" ? "<stdin>" : args.input;
  std::string out;
  if (!args.lines) {
    // Nothing is split off here: a line break at the end of the input is part of the text.
    out = vyr::ScrambleText(args.escapes ? Unescaped(text, name) : text, pad);
  } else {
    int number = 0;
    for (const std::string& line : SplitLines(text)) {
      // Lines count from 1, so a bad escape in the third line of standard input is reported at
      // "<stdin>:3".
      ++number;
      const std::string plain =
          args.escapes ? Unescaped(line, name + ":" + std::to_string(number)) : line;
      out += vyr::ScrambleText(plain, pad) + "\r\n";
    }
  }
  WriteOutput(args.output, out);
  return kExitDone;
}

int RunDescrambleCommand(const TextArgs& args) {
  const std::string text = ReadInput(args.input);
  std::string out;
  const auto plain = [&](const std::string& scrambled) {
    const std::string p = vyr::DescrambleText(scrambled);
    return args.escapes ? EscapeText(p) : p;
  };
  if (!args.lines) {
    out = plain(text);
    // Without escapes the output is exactly the descrambled bytes. The break is added only to the
    // escaped form, where a line break of the text itself appears as an escape.
    if (args.escapes) out += "\n";
  } else {
    for (const std::string& line : SplitLines(text)) out += plain(line) + "\n";
  }
  WriteOutput(args.output, out);
  return kExitDone;
}

}  // namespace vyr::tools
