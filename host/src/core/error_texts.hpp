/*
 * Holds the wording of the host's messages: constants for fixed texts and small functions that put
 * names, numbers and reasons into a sentence. The constants are views of string literals and stay
 * valid for the whole run; the functions copy their arguments into a new string, so temporaries
 * may be passed. Some constants are whole sentences, others are prefixes or fragments made for one
 * of the functions, so check how a constant begins and ends before joining it. The updater's texts
 * have a namespace of their own.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Every fixed text the host hands to the page, the user or the log, in one place so the wording never
// drifts. The page receives command failures verbatim; its storage and update code match some of them.
namespace zemo::texts {

// --- the bridge ------------------------------------------------------------------------------------
inline std::string commandNotAllowed(std::string_view command) {
  // The bridge answers with this before it looks the name up, so the text does not tell whether
  // such a command exists.
  return "Command " + std::string(command) + " not allowed by ACL";
}
// The bridge gives this text only for a command the caller was permitted to run but for which no
// handler is registered.
inline std::string commandNotFound(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}
// The argument comes before the command: invalidArgs("path", "paths.join", "unknown path") gives
// "invalid args `path` for command `paths.join`: unknown path".
inline std::string invalidArgs(std::string_view argument, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(argument) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}
// The body of the 405 answer to any other method.
inline constexpr std::string_view kOnlyPostAndOptions = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kMissingCallbackIds = "missing or invalid callback or error identifier";
inline constexpr std::string_view kBodyNotJson = "the command body is not valid JSON";
inline constexpr std::string_view kBodyLengthMissing = "the command body length is missing or invalid";
// A request without a content type leaves the type empty, and the text then ends after the colon.
inline std::string unsupportedContentType(std::string_view type) {
  return "unsupported content type: " + std::string(type);
}
inline std::string bodyUnreadable(std::string_view error) {
  return "the command body could not be read: " + std::string(error);
}
// Both counts have the same type, so the compiler cannot catch a swap. bodyCut(10, 25) gives "10
// bytes arrived of the 25 sent" after the colon.
inline std::string bodyCut(std::size_t received, std::size_t declared) {
  return "the command body is incomplete: " + std::to_string(received) + " bytes arrived of the " +
         std::to_string(declared) + " sent";
}
inline constexpr std::string_view kChannelDataNotFound = "channel data not found";
// dispatch writes this to the log and does not call the answer function, so this text does not
// reach the page from there.
inline constexpr std::string_view kInvokeKeyMismatch =
    "zemo: dropped a page command whose invoke key does not match this process";
inline constexpr std::string_view kInvokeKeyMismatchAnswer = "dropped: invoke key mismatch";
inline constexpr std::string_view kMalformedPageMessage = "zemo: ignored a malformed page message";
inline std::string answerByCallFailed(std::string_view why) {
  return "zemo: a large answer could not be handed to the page by a call (" + std::string(why) +
         "); it goes in the response instead";
}
inline std::string assetNotFound(std::string_view path) { return "asset not found: " + std::string(path); }
inline constexpr std::string_view kPagePolicyUnreadable =
    "the front end's content-security policy (content-security-policy.txt) is not one line of plain text";
// These three are clauses for webProcessEnded, which sets them in brackets: "zemo: the page's web
// process ended (it crashed); loading the page again".
inline constexpr std::string_view kWebProcessCrashed = "it crashed";
inline constexpr std::string_view kWebProcessOutOfMemory = "it went over its memory limit";
inline constexpr std::string_view kWebProcessEndedByHost = "the host ended it";
inline std::string webProcessEnded(std::string_view reason) {
  return "zemo: the page's web process ended (" + std::string(reason) + "); loading the page again";
}

// --- start-up and exit -----------------------------------------------------------------------------
inline constexpr std::string_view kContextBuildFailed =
    "zemo: building the application context failed during creation";
inline constexpr std::string_view kThreadStartFailed = "unable to create thread with 8MiB stack";
// Ends with a colon and a space, so a reason has to be appended. The neighbouring constants are
// complete as they stand.
inline constexpr std::string_view kAppRunFailed = "zemo: the application failed to run: ";
inline constexpr std::string_view kRandomSourceUnavailable = "the secure random source is unavailable";
inline constexpr std::string_view kBridgeScriptWithoutKey = "the bridge script has no key placeholder";
inline constexpr std::string_view kRunningExecutableUnknown = "the running executable is unknown";
inline std::string pluginInitFailed(std::string_view name, std::string_view error) {
  return "failed to initialize plugin `" + std::string(name) + "`: " + std::string(error);
}
inline std::string setupFailed(std::string_view error) {
  return "Failed to setup app: " + std::string(error);
}
inline std::string restartFailed(std::string_view error) {
  return "failed to restart app: " + std::string(error);
}
inline std::string contextBuilderFailed(std::string_view error) {
  return "zemo: context builder failed: " + std::string(error);
}
// The second argument says what should have been there: ("window", "an object") gives "unreadable
// settings of `window`: an object".
inline std::string unreadableSettings(std::string_view section, std::string_view expected) {
  return "unreadable settings of `" + std::string(section) + "`: " + std::string(expected);
}
// updater::invalidVersion has the same name and signature but another text. Inside the updater
// namespace an unqualified call picks that one.
inline std::string invalidVersion(std::string_view text) { return "invalid version: " + std::string(text); }

// --- the data folder: one instance per folder, stale temporaries removed at start ----------------------
inline constexpr std::string_view kDataFolderInUse =
    "zemo: another ZEMO is already running with the data folder ";
// Starts with its own semicolon, while kDataFolderInUse ends with a space, so the folder goes
// between the two without added separators.
inline constexpr std::string_view kDataFolderInUseAdvice =
    "; close it first, or start this one with another --data-dir folder";
inline std::string dataFolderInUse(std::string_view folder) {
  return std::string(kDataFolderInUse) + std::string(folder) + std::string(kDataFolderInUseAdvice);
}
inline std::string dataFolderNotLocked(std::string_view folder, std::string_view reason) {
  return "zemo: cannot take the lock of the data folder " + std::string(folder) + ": " + std::string(reason);
}
// For the case where there is no folder to name, so only the reason is passed. The text also says
// that the start goes without a lock.
inline std::string dataFolderUnknown(std::string_view reason) {
  return "zemo: the data folder is unknown (" + std::string(reason) + "); no lock is taken";
}
// The message window of a start that cannot go on; its text is the line written to standard error.
inline constexpr std::string_view kStartRefusedWindowTitle = "ZEMO";
inline constexpr std::string_view kStartRefused = "ZEMO cannot start";
// Many texts here already begin with these characters; putting the prefix before one of those
// would print it twice.
inline constexpr std::string_view kLinePrefix = "zemo: ";
// The reason lands in the middle of the sentence, in brackets, so it should be a short phrase
// without a full stop.
inline std::string applicationNotRegistered(std::string_view reason) {
  return "zemo: not registered on the session bus (" + std::string(reason) +
         "); a second start cannot bring this "
         "window forward";
}
inline constexpr std::string_view kLockFileNotRegular = "the lock file is not a regular file";
inline constexpr std::string_view kLockFileKeepsChanging = "the lock file keeps being replaced";
// Only a count of one takes the singular: 1 gives "1 stale temporary file", while 0 and 2 give "0
// stale temporary files" and "2 stale temporary files". The removed and left-behind messages both
// use it, so their wording agrees.
inline std::string temporaryFiles(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " stale temporary file" : " stale temporary files");
}
inline std::string staleTemporariesRemoved(std::size_t count, std::string_view folder) {
  return "zemo: removed " + temporaryFiles(count) + " from " + std::string(folder);
}
inline std::string staleTemporariesLeft(std::size_t count, std::string_view folder, std::string_view reason) {
  return "zemo: could not remove " + temporaryFiles(count) + " from " + std::string(folder) + ": " +
         std::string(reason);
}
// Differs from staleTemporariesLeft: here the search itself did not take place, so there is no
// count to give.
inline std::string storageFolderNotCleaned(std::string_view folder, std::string_view reason) {
  return "zemo: stale temporary files were not looked for in " + std::string(folder) + ": " +
         std::string(reason);
}

// --- the command set -------------------------------------------------------------------------------
inline constexpr std::string_view kParseArguments = "failed to parse arguments: ";
inline constexpr std::string_view kUnknownPath = "unknown path";
inline constexpr std::string_view kTraverseDirectory =
    "cannot traverse directory, rewrite the path without the use of `../`";
// Also a prefix with its separator included; forbiddenPath adds the path.
inline constexpr std::string_view kForbiddenPath = "forbidden path: ";
inline constexpr std::string_view kUnexpectedInvokeBody = "unexpected invoke body";
inline constexpr std::string_view kMissingFilePath = "missing file path";
inline constexpr std::string_view kPathNotUtf8 = "path is not a valid UTF-8";
// For places where the path is already named, such as the error part of atPath. notARegularFile
// further down has the same words with the path included.
inline constexpr std::string_view kNotRegularFile = "not a regular file";

inline std::string forbiddenPath(std::string_view path) {
  return std::string(kForbiddenPath) + std::string(path);
}
inline std::string parseArguments(std::string_view parserMessage) {
  return std::string(kParseArguments) + std::string(parserMessage);
}

// "{action} at path: {path} with error: {error}", the shape shared by every file failure.
inline std::string atPath(std::string_view action, std::string_view path, std::string_view error) {
  // The action must read on into " at path: ", so it carries no separator of its own: ("failed to
  // open file", "/a", "denied") gives "failed to open file at path: /a with error: denied".
  return std::string(action) + " at path: " + std::string(path) + " with error: " + std::string(error);
}
inline std::string createDirectoryFailed(std::string_view path, std::string_view error) {
  return atPath("failed to create directory", path, error);
}
inline std::string openFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to open file", path, error);
}
inline std::string readFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to read file as text", path, error);
}
inline std::string writeFileFailed(std::string_view path, std::string_view error) {
  return atPath("failed to write bytes to file", path, error);
}
// A write in parts (files.writeTextFileBegin, ...Part, ...Commit); those about one file go after
// writeFileFailed's "with error: ".
inline std::string unknownPartedWrite(std::uint64_t id) {
  // The id is printed in decimal exactly as it was passed, as are the part numbers in the
  // functions below.
  return "no write in parts with id " + std::to_string(id) + " is under way";
}
inline constexpr std::string_view kPartedWriteReplacesOnly =
    "a write in parts replaces the whole file: append and createNew are not supported";
inline std::string partArrivedTwice(std::uint64_t part) {
  return "part " + std::to_string(part) + " arrived twice";
}
// partMissing(3, 8) gives "part 3 of 8 is missing". Nothing is added to the number, so whether
// parts count from zero or one is up to the caller.
inline std::string partMissing(std::uint64_t part, std::uint64_t parts) {
  return "part " + std::to_string(part) + " of " + std::to_string(parts) + " is missing";
}
inline std::string partBeyondCount(std::uint64_t part, std::uint64_t parts) {
  return "part " + std::to_string(part) + " is beyond the " + std::to_string(parts) + " parts announced";
}
// The offset found comes before the one expected: partOutOfPlace(2, 4096, 2048) gives "part 2
// starts at byte 4096, not at byte 2048".
inline std::string partOutOfPlace(std::uint64_t part, std::uint64_t offset, std::uint64_t expected) {
  return "part " + std::to_string(part) + " starts at byte " + std::to_string(offset) + ", not at byte " +
         std::to_string(expected);
}
// The arrived count comes first, as in bodyCut: (90, 100) gives "90 bytes arrived, 100 announced".
inline std::string partedSizeDiffers(std::uint64_t arrived, std::uint64_t announced) {
  return std::to_string(arrived) + " bytes arrived, " + std::to_string(announced) + " announced";
}
inline std::string existsFailed(std::string_view path, std::string_view error) {
  return atPath("failed to check whether a file exists", path, error);
}
// Written out instead of using atPath, which would put " at path: " where this text has " of path:
// ".
inline std::string metadataFailed(std::string_view path, std::string_view error) {
  return "failed to get metadata of path: " + std::string(path) + " with error: " + std::string(error);
}
// Written out for the same reason: here the path is the object of the verb, and atPath would add
// an "at".
inline std::string removePathFailed(std::string_view path, std::string_view error) {
  return "failed to remove path: " + std::string(path) + " with error: " + std::string(error);
}
inline std::string invalidResource(std::uint64_t rid) {
  return "The resource id " + std::to_string(rid) + " is invalid.";
}

// The window-geometry file: why one is not read or written, and the log lines that say so.
inline constexpr std::string_view kWindowStateNotJson = "the window-state file is not valid JSON";
inline constexpr std::string_view kWindowStateNotObject = "the window-state file does not hold an object";
// The kMember constants are predicates for the last argument of windowStateMember. With "main",
// "width" and kMemberNotInteger it gives "window state `main`: `width` is not an integer".
inline constexpr std::string_view kMemberMissing = "is missing";
inline constexpr std::string_view kMemberNotInteger = "is not an integer";
inline constexpr std::string_view kMemberNotBoolean = "is not a boolean";
inline constexpr std::string_view kMemberOutOfRange = "is out of range";
inline std::string windowStateMember(std::string_view label, std::string_view member,
                                     std::string_view problem) {
  return "window state `" + std::string(label) + "`: `" + std::string(member) + "` " + std::string(problem);
}
// A saved state may take two forms, an object or an array. This text is for a value that is
// neither; windowStateValueCount is about the length of a list of values.
inline std::string windowStateNotAState(std::string_view label) {
  return "window state `" + std::string(label) + "` is neither an object nor an array";
}
// The expected number is part of the wording, so it has to change together with the number of
// values a state holds.
inline std::string windowStateValueCount(std::string_view label, std::size_t found) {
  return "window state `" + std::string(label) + "`: expected 10 values, found " + std::to_string(found);
}
inline std::string windowStateTooLarge(std::string_view path) {
  return "too large to be a window-state file: " + std::string(path);
}
inline std::string notARegularFile(std::string_view path) {
  return "not a regular file: " + std::string(path);
}
// recognizeBundle also gives this text for a link to a folder and for a path whose status cannot
// be read, so it does not prove that something else lies there.
inline std::string notAFolder(std::string_view path) { return "not a folder: " + std::string(path); }
// "cannot write /path: No space left on device"
inline constexpr std::string_view kCannotCreate = "cannot create";
// These actions have no trailing space, because fileFailure adds it. The longer ones must still
// read on into the path, as in "cannot set the mode of /a: denied".
inline constexpr std::string_view kCannotOpen = "cannot open";
inline constexpr std::string_view kCannotRead = "cannot read";
inline constexpr std::string_view kCannotWrite = "cannot write";
inline constexpr std::string_view kCannotSetMode = "cannot set the mode of";
inline constexpr std::string_view kCannotReplace = "cannot replace the file with";
inline std::string fileFailure(std::string_view action, std::string_view path, std::string_view reason) {
  return std::string(action) + " " + std::string(path) + ": " + std::string(reason);
}
inline constexpr std::string_view kConfigFolderUnknown = "the configuration folder is unknown";
// Takes one of the reasons above as its ending: kWindowStateNotJson gives "zemo: the window
// geometry file is ignored: the window-state file is not valid JSON".
inline std::string windowStateIgnored(std::string_view reason) {
  return "zemo: the window geometry file is ignored: " + std::string(reason);
}
inline std::string windowStateNotSaved(std::string_view reason) {
  return "zemo: the window geometry was not saved: " + std::string(reason);
}
inline std::string windowStatePartlyApplied(std::string_view label) {
  return "zemo: the saved geometry of window `" + std::string(label) + "` was applied in part only";
}

// The updater: feed, signature, package and installation.
namespace updater {

inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";
inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
// This and the two constants after it are for a field that was not given; invalidField is for one
// that is present with the wrong type.
inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";
inline constexpr std::string_view kVersionNotSet = "the `version` field was not set on the updater response";
inline constexpr std::string_view kNoExtractPath = "Failed to determine updater package extract path.";
// Has no separator at its end, unlike the prefixes above; moveFailed adds the colon before a
// reason.
inline constexpr std::string_view kMoveFailed = "Failed to move the new app into place";

inline constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
// A minisign signature carries the id of its key, so a signature from another key can be told
// apart from one that fails the check itself.
inline constexpr std::string_view kDifferentKey =
    "The signature was created with a different key than the one provided";
inline constexpr std::string_view kUnsupportedAlgorithm =
    "This signature algorithm is not supported by this implementation";
inline constexpr std::string_view kVerificationFailed = "The signature verification failed";

inline constexpr std::string_view kInstallRunning = "An update is already being installed.";
inline constexpr std::string_view kNotReady = "The updater is not initialized.";
inline constexpr std::string_view kClosing = "The request was stopped: the application is closing.";

inline std::string invalidPubDate(std::string_view reason) {
  return "invalid value for `pub_date`: " + std::string(reason);
}
// Here the word `version` names the field of the update response, and the text in the second pair
// of backticks is the value found there.
inline std::string invalidVersion(std::string_view version) {
  return "invalid value for `version`: `" + std::string(version) + "` is not a semantic version";
}
// The second argument completes "expected": ("url", "a string") gives "invalid type for `url`:
// expected a string".
inline std::string invalidField(std::string_view field, std::string_view expected) {
  return "invalid type for `" + std::string(field) + "`: expected " + std::string(expected);
}
inline std::string invalidJson(std::string_view reason) {
  return "the updater response is not valid JSON: " + std::string(reason);
}
// The field name comes first and the rejected value second; both are views, so a swap would still
// compile.
inline std::string invalidUrl(std::string_view field, std::string_view url) {
  return "invalid value for `" + std::string(field) + "`: `" + std::string(url) + "` is not an absolute URL";
}
inline std::string insecurePackageUrl(std::string_view url) {
  return "The update package URL must use a secure protocol like `https`: " + std::string(url);
}

// "None of the fallback platforms `["a", "b"]` were found in the response `platforms` object"
inline std::string noFallbackPlatform(const std::vector<std::string>& keys) {
  std::string list = "[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    // Only the first key goes without a comma, so {"a", "b"} becomes ["a", "b"] and an empty list
    // becomes []. The keys are quoted but not escaped.
    list += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
  }
  list += "]";
  return "None of the fallback platforms `" + list + "` were found in the response `platforms` object";
}

// The reason sits in brackets after the folder. A failure text of recognizeBundle fits there, for
// example "not a folder: /opt/zemo".
inline std::string notABundle(std::string_view folder, std::string_view reason) {
  return "Refusing to replace " + std::string(folder) +
         ", which is not an installed bundle of this application (" + std::string(reason) + ")";
}

// {status} is the code and its reason phrase, for example "404 Not Found".
inline std::string downloadFailed(std::string_view status) {
  // The backticks that enclose the whole sentence are part of the text.
  return "`Download request failed with status: " + std::string(status) + "`";
}

// The first argument follows "in the": ("signature", 12) gives "Invalid base64 in the signature:
// unexpected symbol at offset 12".
inline std::string base64Failed(std::string_view what, std::size_t offset) {
  return "Invalid base64 in the " + std::string(what) + ": unexpected symbol at offset " +
         std::to_string(offset);
}
// {file} names the decoded file: "signature" or "public key".
inline std::string notUtf8(std::string_view file, std::string_view base64Text) {
  // Quotes the whole base64 text without shortening it, so the message grows with the input.
  return "The " + std::string(file) + " \"" + std::string(base64Text) +
         "\" could not be decoded: it must be a valid base64 string holding the contents of the " +
         std::string(file) + " file as a string";
}

// Names the limit and not the actual size, so it also suits a reader that stops at the limit
// before the full size is known.
inline std::string tooLarge(std::string_view what, std::uint64_t limit) {
  return "The " + std::string(what) + " is larger than the limit of " + std::to_string(limit) + " bytes";
}

inline constexpr std::string_view kRequestNotStarted = "Could not start an HTTP request";
inline std::string requestFailed(std::string_view url, std::string_view reason) {
  return "error sending request for url (" + std::string(url) + "): " + std::string(reason);
}
inline std::string leftHttps(std::string_view reason) {
  return "refused to leave HTTPS (" + std::string(reason) + ")";
}

// The package: reading, extracting and what an entry may not be.
inline constexpr std::string_view kDamagedArchive = "damaged archive";
inline constexpr std::string_view kOutOfMemory = "out of memory";
inline std::string packageUnreadable(std::string_view reason) {
  return "Could not read the update package: " + std::string(reason);
}
inline std::string packageNotExtracted(std::string_view reason) {
  return "Could not extract the update package: " + std::string(reason);
}
inline constexpr std::string_view kPackageEmpty = "The update package is refused: it is empty";
// A sentence of its own, because entryRefused needs a path to quote and here there is none.
inline constexpr std::string_view kEntryUnnamed =
    "The update package is refused: an entry has no readable name";
// The second argument is a predicate about the entry: ("../x", kEntryClimbs) gives: The update
// package is refused: the entry "../x" climbs out with "..".
inline std::string entryRefused(std::string_view path, std::string_view why) {
  return "The update package is refused: the entry \"" + std::string(path) + "\" " + std::string(why);
}
// The kEntry constants from here on begin with a verb and have no full stop, so that they read on
// from the quoted path in entryRefused. A new one has to do the same.
inline constexpr std::string_view kEntryAbsolute = "has an absolute path";
inline constexpr std::string_view kEntryClimbs = "climbs out with \"..\"";
inline constexpr std::string_view kEntryNoName = "has no name";
inline constexpr std::string_view kEntryOutsideTop = "lies outside the package's top folder";
inline constexpr std::string_view kEntrySpecial = "is a device file, FIFO or socket";
inline constexpr std::string_view kEntryLinksTop = "links to the package's top folder";
inline constexpr std::string_view kEntryLinkOut = "is a link that points out of the package";
// The refused entry need not be a link itself; it is its path that passes through one.
inline constexpr std::string_view kEntryThroughLink = "would be written through a link";
inline constexpr std::string_view kEntryHardlinkToLink = "is a hard link to a symbolic link";

// Installation.
inline std::string moveFailed(std::string_view reason) {
  // Installation failures built through this function share one opening and differ only after the
  // colon.
  return std::string(kMoveFailed) + ": " + std::string(reason);
}
// The result is nested: kMoveFailed, then the attempted step with the bundle, then the reason,
// each set off by a colon.
inline std::string noFolderNextTo(std::string_view bundle, std::string_view reason) {
  return moveFailed("cannot create a folder next to " + std::string(bundle) + ": " + std::string(reason));
}
// The plain form of this refusal. noElevation and noInstaller begin with the same words and add
// why an administrator's password could not help.
inline std::string notWritable(std::string_view bundle) {
  return moveFailed("this user may not replace " + std::string(bundle));
}
// A bundle this user may not write, replaced through the administrator's password prompt.
inline std::string noElevation(std::string_view bundle, std::string_view command) {
  return moveFailed("this user may not replace " + std::string(bundle) + ", and " +
                    (command.empty() ? std::string("nothing") : std::string(command)) +
                    " is not there to ask for an administrator's password");
}
// The installer is looked for in the bundle itself, so the text names both the bundle and the
// missing file.
inline std::string noInstaller(std::string_view bundle, std::string_view installer) {
  return moveFailed("this user may not replace " + std::string(bundle) + ", and it holds no installer " +
                    std::string(installer));
}
// Root's installer works only where no one but root may change the folders above the bundle.
inline std::string othersMayChange(std::string_view bundle, std::string_view folder) {
  // The folder is the one that others may change, not necessarily the bundle's direct parent.
  return moveFailed("refusing to replace " + std::string(bundle) + " as root: " + std::string(folder) +
                    " may be changed by users other than root");
}
// Repeats the words of kMoveFailed, since one string_view constant cannot be joined from another;
// a change to that wording has to be made here too.
inline constexpr std::string_view kPromptDismissed =
    "Failed to move the new app into place: the administrator's password was not given, so the installed "
    "version stays";
inline std::string promptRefused(std::string_view reason) {
  // An empty reason drops the brackets altogether instead of leaving an empty pair.
  return moveFailed("the administrator's permission was not granted, so the installed version stays" +
                    (reason.empty() ? std::string() : " (" + std::string(reason) + ")"));
}
inline constexpr std::string_view kInstallerNoSignature =
    "The update installer needs the package's signature on the first line of its input";
// The status is printed as it is passed: 1 gives "ended with status 1 without installing the
// update".
inline std::string installerFailed(int status) {
  return moveFailed("the administrator's installation ended with status " + std::to_string(status) +
                    " without installing the update");
}
// Begins like notABundle and not like moveFailed: it describes a refusal to start, not a move that
// went wrong.
inline std::string holdsData(std::string_view bundle, std::string_view data) {
  return "Refusing to replace " + std::string(bundle) + ": it holds the application's data in " +
         std::string(data) + ", which the update would remove; move the data folder out of the bundle first";
}
inline std::string packageNotABundle(std::string_view reason) {
  return "The update package is not a bundle of this application: " + std::string(reason);
}
inline std::string packageVersionDiffers(std::string_view found, std::string_view announced) {
  // A description without a version leaves that field empty, so ("", "2.1.0") gives "The update
  // package holds version (none), not the announced 2.1.0".
  return "The update package holds version " + std::string(found.empty() ? "(none)" : found) +
         ", not the announced " + std::string(announced);
}
inline std::string packageWithoutExecutable(std::string_view name) {
  return "The update package has no executable " + std::string(name);
}
// Names the place where the previous bundle still lies, because after this failure it is no longer
// under its usual path.
inline std::string notMovedBack(std::string_view aside, std::string_view reason) {
  return "updater: could not move the previous bundle back from " + std::string(aside) + ": " +
         std::string(reason);
}
inline std::string notRemoved(std::string_view path, std::string_view reason) {
  return "updater: could not remove " + std::string(path) + ": " + std::string(reason);
}
// Goes through moveFailed, so it reads as a failed installation. swapNotSynced is the counterpart
// for a sync failure after the new bundle is already in place.
inline std::string notSynced(std::string_view path, std::string_view reason) {
  return moveFailed("cannot write " + std::string(path) + " to the disk: " + std::string(reason));
}
inline std::string noModeCopied(std::string_view path, std::string_view reason) {
  return moveFailed("cannot set the mode of " + std::string(path) + ": " + std::string(reason));
}
// The update counts as installed here, so the text does not use moveFailed. It names the old copy
// because that copy is kept when the folder cannot be written to the disk.
inline std::string swapNotSynced(std::string_view folder, std::string_view old, std::string_view reason) {
  return "updater: the new bundle is in place, but " + std::string(folder) +
         " could not be written to the disk (" + std::string(reason) + "); the previous copy stays in " +
         std::string(old);
}

// Reasons of the RFC 3339 reader, inside invalidPubDate.
inline constexpr std::string_view kDateEnded = "premature end of input";
// Separate from kDateEnded so that a date complete except for its offset gets a more exact reason.
inline constexpr std::string_view kDateNoOffset = "premature end of input: missing time-zone offset";
inline constexpr std::string_view kDateTrailing = "trailing input";
inline std::string dateBadCharacter(std::size_t offset) {
  return "invalid character at offset " + std::to_string(offset);
}
// The argument is the bare name of a part: dateInvalid("month") gives "invalid month", which
// invalidPubDate then puts after its own prefix.
inline std::string dateInvalid(std::string_view part) { return "invalid " + std::string(part); }

// The bundle description.
inline std::string noBundleDescription(std::string_view file) {
  // readBundleDescription gives this whenever the file cannot be opened, so a file that exists but
  // may not be read leads here too.
  return "no bundle description " + std::string(file);
}
// Covers broken JSON as well as valid JSON of another kind, such as [].
inline std::string bundleDescriptionNotObject(std::string_view file) {
  return "the bundle description " + std::string(file) + " is not a JSON object";
}
// One text for several causes: "executable" is absent, is not a string, is empty, or is not a
// plain file name.
inline std::string bundleDescriptionNoExecutable(std::string_view file) {
  return "the bundle description " + std::string(file) + " names no file inside its folder";
}
// Names the identifier that was wanted, not the one found in the description.
inline std::string bundleOfOther(std::string_view folder, std::string_view identifier) {
  return "the bundle description in " + std::string(folder) + " does not name " + std::string(identifier);
}

}  // namespace updater

}  // namespace zemo::texts
