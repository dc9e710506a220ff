/*
 * Makes signing key pairs, signs database files with a detached signature and checks them. Signing
 * first loads the database and refuses one whose stream has an integrity problem. Verifying
 * reports the database's own consistency and then, if a public key was given, goes on to the
 * signature file beside it. What ends a command early is thrown as Failure for main to print,
 * while consistency findings in verify are printed at once and remembered for the exit code.
 */
#include "tools/vyrdb/key_commands.h"

#include <filesystem>
#include <iostream>

#include "common/db_signature.h"
#include "common/file.h"
#include "tools/vyrdb/command_io.h"
#include "tools/vyrdb/database_file.h"
#include "tools/vyrdb/signing.h"

namespace vyr::tools {

namespace {

std::string Quoted(const std::string& path) {
  return "\"" + path + "\"";
}

// A file that must not exist yet: a key is never written over another.
void WriteNew(const std::string& path, const std::string& bytes, bool secret) {
  // Both calls are meant to fail on an existing file, which is why the message below asks about
  // one; `secret` is set for the private key alone.
  const file::File f = secret ? file::CreateSecretForWrite(path) : file::CreateNewForWrite(path);
  if (!f) throw Failure{"cannot make " + Quoted(path) + " (is it there already?)"};
  if (!file::WriteAll(f.get(), bytes.data(), bytes.size())) {
    throw Failure{"cannot write " + Quoted(path)};
  }
}

}  // namespace

// keygen and sign bind KEY to the same `args.key`. They do not clash, because main requires
// exactly one subcommand per run.
KeyCommands AddKeyCommands(CLI::App& app, KeyArgs& args) {
  KeyCommands c;
  c.keygen = app.add_subcommand(
      "keygen", "Make a key pair for signing databases: KEY (private) and KEY.pub (public)");
  c.keygen->add_option("KEY", args.key, "The private key file to make (not one that exists)")
      ->required();
  c.sign = app.add_subcommand("sign", "Sign a database with a private key: writes DB.sig");
  c.sign->add_option("KEY", args.key, "The private key file (vyrdb keygen)")->required();
  c.sign->add_option("DB", args.database, "The database to sign")->required();
  c.verify = app.add_subcommand(
      "verify", "Check a database: its own consistency, and with PUBKEY its signature DB.sig");
  // One or two names are taken, and the database is the last of them in either case.
  c.verify->add_option("FILES", args.verify, "[PUBKEY] DB")->required()->expected(1, 2);
  return c;
}

int RunKeygenCommand(const KeyArgs& args) {
  const std::optional<PrivateKey> key = MakeSigningKey();
  if (!key) throw Failure{std::string(SigningLibrary()) + " could not make a key"};
  const std::string publicPath = args.key + ".pub";
  // Checked before anything is written. Otherwise a leftover KEY.pub would be noticed only after
  // the new private key had been made, leaving a private key without its public half.
  if (std::filesystem::exists(publicPath)) {
    throw Failure{Quoted(publicPath) + " is there already; nothing was written"};
  }
  WriteNew(args.key, FormatPrivateKey(*key), true);
  WriteNew(publicPath, FormatPublicKey(key->publicKey), false);
  std::cout << "private key " << args.key << " (keep it secret: it signs databases)\n"
            << "public key  " << publicPath << " (key " << KeyId(key->publicKey)
            << "; give it to the hosts as vyr-db.pub or --trusted-key)\n";
  return kExitDone;
}

int RunSignCommand(const KeyArgs& args) {
  const std::optional<PrivateKey> key = ParsePrivateKey(ReadInput(args.key));
  if (!key) throw Failure{Quoted(args.key) + " is no Vyr database private key (vyrdb keygen)"};
  // The signature covers the file's bytes as they stand, not the decoded records, so a change in
  // the header or index breaks it as well.
  const std::string bytes = ReadInput(args.database);
  // A damaged database is not worth a signature: the hosts would load it.
  const LoadedDatabase loaded = LoadDatabase(args.database);
  for (const IntegrityProblem& problem : IntegrityProblems(loaded)) {
    // Only stream problems stop the signing; the others, which the info command shows as notes, do
    // not.
    if (problem.stream) throw Failure{args.database + ": " + problem.text + "; it was not signed"};
  }
  const std::optional<SignatureBytes> signature = SignBytes(*key, bytes);
  if (!signature) throw Failure{std::string(SigningLibrary()) + " could not sign " + args.database};
  const std::string signaturePath = args.database + std::string(kSignatureFileSuffix);
  // The public key is stored next to the signature, so that verify can tell a database signed by
  // another key from one that was changed.
  WriteOutput(signaturePath, FormatSignature({key->publicKey, *signature}));
  std::cout << "signed " << args.database << ": " << signaturePath << " (key "
            << KeyId(key->publicKey) << ")\n";
  return kExitDone;
}

int RunVerifyCommand(const KeyArgs& args) {
  // "verify a.pub main.db" has a.pub at the front and main.db at the back; "verify main.db" has
  // the same name at both ends.
  const std::string& database = args.verify.back();
  bool bad = false;
  const LoadedDatabase loaded = LoadDatabase(database);
  for (const IntegrityProblem& problem : IntegrityProblems(loaded)) {
    std::cerr << "vyrdb: " << database << ": " << problem.text << "\n";
    bad = true;
  }
  if (!bad)
    std::cout << database << ": consistent (" << loaded.indexEntries
              << (loaded.indexEntries == 1 ? " record)\n" : " records)\n");
  // Without a public key the consistency findings alone decide the exit code.
  if (args.verify.size() == 1) return bad ? kExitError : kExitDone;

  const std::string& keyPath = args.verify.front();
  const std::optional<PublicKeyBytes> key = ParsePublicKey(ReadInput(keyPath));
  if (!key) throw Failure{Quoted(keyPath) + " is no Vyr database public key"};
  const std::string signaturePath = database + std::string(kSignatureFileSuffix);
  if (!std::filesystem::exists(signaturePath)) {
    throw Failure{database + " is not signed: there is no " + signaturePath};
  }
  const std::optional<DatabaseSignature> signature = ParseSignature(ReadInput(signaturePath));
  if (!signature) throw Failure{signaturePath + " is no Vyr database signature"};
  // The key in the signature file is only compared, to give a clearer message. The check below
  // uses the key the caller named, so a signature file cannot bring its own.
  if (signature->key != *key) {
    throw Failure{database + " is signed by another key (" + KeyId(signature->key) + "), not by " +
                  KeyId(*key) + " (" + keyPath + ")"};
  }
  switch (CheckBytes(*key, ReadInput(database), signature->signature)) {
    case Check::kValid:
      std::cout << database << ": signed by key " << KeyId(*key) << "\n";
      // A valid signature does not cancel consistency problems printed above: the exit code still
      // reports them.
      return bad ? kExitError : kExitDone;
    case Check::kInvalid:
      throw Failure{database + " does not match its signature " + signaturePath +
                    ": it was changed after it was signed"};
    // Leaves the switch for the Failure after it, so a library that cannot check is not taken for
    // a valid signature.
    case Check::kUnavailable:
      break;
  }
  throw Failure{std::string(SigningLibrary()) + " cannot check the signature of " + database};
}

}  // namespace vyr::tools
