/*
 * Tests the path of a page command from HTTP request to HTTP answer. A request is parsed into a
 * message, the bridge checks its key and the caller's permission, the registry runs the handler,
 * and the outcome becomes a response or base64 parts. The fixture wires the real context, registry
 * and worker pool to a poster that runs tasks inline, so application commands can be checked as
 * soon as dispatch returns. The other tests call the parsing and answer functions directly,
 * without a bridge.
 */
#include "bridge/command_bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <thread>

#include "commands/application_commands.hpp"
#include "core/app_context.hpp"
#include "core/base64_text.hpp"
#include "test_assets.hpp"

namespace zemo {
namespace {

// Runs posted tasks at once: the tests play the main thread.
struct InlinePoster : MainThreadPoster {
  // The task finishes before post returns, on whichever thread called it. A worker that posts its
  // answer therefore runs the callback on the worker thread.
  void post(std::function<void()> task) override { task(); }
};

// Exactly twenty characters. The wrong-key test relies on that length: it tries a different string
// of twenty characters and the first nineteen of this one.
const std::string kKey = "0123456789abcdefghij";

class BridgeTest : public ::testing::Test {
 protected:
  // Commands are registered after the bridge is built, and one test adds a grant later still. The
  // bridge must therefore see the live registry and permissions, not a snapshot taken at
  // construction.
  BridgeTest()
      : assets_({{"/index.html", "x"}}),
        context_(buildApplicationContext(assets_.table()).value()),
        bridge_(kKey, context_.permissions, registry_, workers_, poster_,
                std::make_shared<ChannelDataQueue>()) {
    registerApplicationCommands(registry_, context_, "WebKitGTK test");
  }

  // Dispatches one command and returns its answer, or an empty optional when none came. The
  // callback writes to a local variable by reference, so use this only for commands that answer
  // before dispatch returns; a worker command could answer after the variable is gone.
  std::optional<CommandOutcome> call(const std::string& command, const CallerIdentity& caller,
                                     const std::string& key = kKey) {
    InvokeMessage message;
    message.command = command;
    message.invokeKey = key;
    message.invocation.command = command;
    std::optional<CommandOutcome> answer;
    bridge_.dispatch(message, caller, [&answer](CommandOutcome result) { answer = std::move(result); });
    return answer;
  }

  // Declaration order matters here. The context is built from the asset table, and the bridge is
  // built from the members above it. Being last, the bridge is also destroyed first, while what it
  // was given still exists.
  fixture::FixtureAssets assets_;
  ApplicationContext context_;
  CommandRegistry registry_;
  WorkerPool workers_{1};
  InlinePoster poster_;
  CommandBridge bridge_;
};

// The caller that the table treats as the application's own page. Other rows change the labels, or
// the local flag and the origin, to show that the grant depends on them.
const CallerIdentity kMain{"main", "main", true, "zemo://localhost"};

struct AclCase {
  std::string command;
  CallerIdentity caller;
  std::string expectedError;  // empty: success
};

class Acl : public BridgeTest, public ::testing::WithParamInterface<AclCase> {};

TEST_P(Acl, ChecksBeforeDispatch) {
  const AclCase& c = GetParam();
  auto answer = call(c.command, c.caller);
  ASSERT_TRUE(answer);
  // An empty expected error marks a success row, and reading error text makes no sense there, so
  // the test ends early.
  if (c.expectedError.empty()) {
    EXPECT_TRUE(answer->ok()) << answer->error();
    return;
  }
  ASSERT_FALSE(answer->ok());
  EXPECT_EQ(answer->error(), c.expectedError);
}

// The two refusal texts show the order of the checks. "window.title" passes the permission check
// for the main window and only then turns out to have no handler in this registry, so it answers
// "not found". A caller without permission gets the ACL text instead, even for
// "application.getName", which is registered.
INSTANTIATE_TEST_SUITE_P(
    Table, Acl,
    ::testing::Values(
        AclCase{"application.getName", kMain, ""},
        AclCase{"application.getName", CallerIdentity{"settings", "settings", true, "zemo://localhost"},
                "Command application.getName not allowed by ACL"},
        AclCase{"application.getName", CallerIdentity{"main", "main", false, "https://example.com"},
                "Command application.getName not allowed by ACL"},
        AclCase{"dialogs.message", kMain, "Command dialogs.message not allowed by ACL"},
        AclCase{"windowState.saveWindowState", kMain,
                "Command windowState.saveWindowState not allowed by ACL"},
        AclCase{"window.title", kMain, "Command window.title not found"},
        AclCase{"files.readTextFile", CallerIdentity{"main", "main", false, "https://evil.example"},
                "Command files.readTextFile not allowed by ACL"}));

TEST_F(BridgeTest, AnswersTheProductName) {
  auto answer = call("application.getName", kMain);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)->json(), "ZEMO");
}

TEST_F(BridgeTest, DropsAWrongKeyWithoutAnswering) {
  // One key of the right length with wrong content, one empty key, and one that is a correct
  // prefix missing its last character. A comparison that stopped at the shorter length would
  // accept the last two.
  for (const std::string& key : {std::string("wrong-key-of-20chars"), std::string(), kKey.substr(0, 19)}) {
    InvokeMessage message;
    message.command = "application.getName";
    message.invokeKey = key;
    bool answered = false;
    ::testing::internal::CaptureStderr();
    auto outcome = bridge_.dispatch(message, kMain, [&answered](CommandOutcome) { answered = true; });
    std::string diagnostics = testing::internal::GetCapturedStderr();
    EXPECT_EQ(outcome, DispatchOutcome::DroppedKeyMismatch);
    EXPECT_FALSE(answered);
    EXPECT_NE(diagnostics.find("invoke key"), std::string::npos);
    // The diagnostic may say that the invoke key was wrong but must print neither the expected key
    // nor the received one.
    EXPECT_EQ(diagnostics.find(kKey), std::string::npos);
    // Searching for an empty string succeeds at position 0, so this check would fail for the empty
    // key whatever was printed.
    if (!key.empty()) {
      EXPECT_EQ(diagnostics.find(key), std::string::npos);
    }
  }
}

TEST_F(BridgeTest, RunsWorkerCommandsOffTheCallingThread) {
  registry_.add(
      "test.where",
      [](const CommandInvocation&) {
        // A thread id has no JSON form, so the handler answers with its hash, which the test
        // compares with the hash of its own thread.
        return CommandOutcome(CommandAnswer(std::hash<std::thread::id>{}(std::this_thread::get_id())));
      },
      RunOn::WorkerPool);
  // Without this grant the bridge would refuse the command with the ACL error and the handler
  // would never run.
  context_.permissions.grantForTesting("test.where", CommandGrant{ExecutionContext::Local, {}, {"main"}, {}});
  std::promise<CommandOutcome> answered;
  InvokeMessage message;
  message.command = "test.where";
  message.invokeKey = kKey;
  bridge_.dispatch(message, kMain,
                   [&answered](CommandOutcome result) { answered.set_value(std::move(result)); });
  // Blocks until the worker has answered. This also keeps the promise alive for as long as the
  // callback can touch it.
  CommandOutcome result = answered.get_future().get();
  EXPECT_NE(result->json().get<std::size_t>(), std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

TEST(CommandRegistry, KeepsTheFirstRegistration) {
  CommandRegistry registry;
  EXPECT_TRUE(registry.add("a.b", [](const CommandInvocation&) { return CommandOutcome(CommandAnswer(1)); }));
  EXPECT_FALSE(
      registry.add("a.b", [](const CommandInvocation&) { return CommandOutcome(CommandAnswer(2)); }));
  // Starts as a failure, so a handler that never answers cannot be mistaken for one that answered
  // 1.
  CommandOutcome result = fail("no answer");
  registry.find("a.b")->run(CommandInvocation{}, [&result](CommandOutcome r) { result = std::move(r); });
  EXPECT_EQ(result->json(), 1);
}

// A POST as the page's bridge sends it: the body's length is stated unless the headers say otherwise.
CommandHttpRequest post(std::map<std::string, std::string> headers, std::string body = "{}") {
  // try_emplace leaves a length given by the caller untouched. With body "{}" and no such header
  // the length becomes "2"; with "11" already present it stays "11", which is how the tests build
  // cut bodies.
  headers.try_emplace("zemo-body-length", std::to_string(body.size()));
  CommandHttpRequest request{"POST", "zemo-ipc://localhost/application.getName", std::move(headers), {}, {}};
  request.body.assign(body.begin(), body.end());
  return request;
}

// A body that failed part-way, or that is shorter or longer than the page said, is answered with an error and
// never becomes a command: a cut body would otherwise be written over the vault as if it were whole.
TEST(CommandRequest, ACutOrUnreadableBodyIsAnsweredAndNotDispatched) {
  // The raw content type matters: the text {"par is not valid JSON, but as raw bytes it is
  // acceptable, so only the length or the read error can cause a refusal.
  const std::map<std::string, std::string> ids = {
      {"content-type", "application/octet-stream"}, {"zemo-callback", "1"}, {"zemo-error", "2"}};
  auto withLength = [&](const std::string& length) {
    auto headers = ids;
    headers["zemo-body-length"] = length;
    return headers;
  };
  // The stated length is 5 and five bytes are present, so the lengths agree and the read error
  // alone must stop the request.
  CommandHttpRequest failed = post(ids, "{\"par");
  failed.bodyError = "Error reading data from the body stream";
  struct Case {
    CommandHttpRequest request;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {post(withLength("11"), "{\"par"), "the command body is incomplete: 5 bytes arrived of the 11 sent"},
      {post(withLength("2"), "{\"par"), "the command body is incomplete: 5 bytes arrived of the 2 sent"},
      {post(withLength("five"), "{\"par"), "the command body length is missing or invalid"},
      {post(withLength(""), "{\"par"), "the command body length is missing or invalid"},
      {failed, "the command body could not be read: Error reading data from the body stream"},
  };
  for (const auto& c : cases) {
    auto parsed = parseCommandRequest(c.request);
    EXPECT_FALSE(parsed.message) << c.answer;
    EXPECT_EQ(parsed.earlyAnswer.status, 400);
    EXPECT_EQ(std::string(parsed.earlyAnswer.body.begin(), parsed.earlyAnswer.body.end()), c.answer);
  }
  CommandHttpRequest unstated = post(ids, "{}");
  // The helper always states a length, so it has to be removed afterwards to test a request
  // without one.
  unstated.headers.erase("zemo-body-length");
  EXPECT_FALSE(parseCommandRequest(unstated).message);
  // The same five bytes with the matching length are accepted, which proves that the refusals
  // above did not come from the content.
  EXPECT_TRUE(parseCommandRequest(post(ids, "{\"par")).message);
}

TEST(CommandRequest, RefusesOtherMethodsAndBadHeaders) {
  auto get = parseCommandRequest(CommandHttpRequest{"GET", "zemo-ipc://localhost/x", {}, {}, {}});
  EXPECT_FALSE(get.message);
  EXPECT_EQ(get.earlyAnswer.status, 405);
  EXPECT_EQ(std::string(get.earlyAnswer.body.begin(), get.earlyAnswer.body.end()),
            "only POST and OPTIONS are allowed");

  // OPTIONS is what a browser sends as a CORS preflight. It is answered at once, without callback
  // ids or a body length.
  auto options = parseCommandRequest(CommandHttpRequest{"OPTIONS", "zemo-ipc://localhost/x", {}, {}, {}});
  EXPECT_EQ(options.earlyAnswer.status, 200);

  auto noIds = parseCommandRequest(post({{"content-type", "application/json"}}));
  EXPECT_FALSE(noIds.message);
  EXPECT_EQ(noIds.earlyAnswer.status, 400);

  // The id starts with digits but ends in a letter. A parser that stopped at the first non-digit
  // would read 12 and answer the wrong callback.
  auto badId = parseCommandRequest(
      post({{"content-type", "application/json"}, {"zemo-callback", "12x"}, {"zemo-error", "3"}}));
  EXPECT_FALSE(badId.message);

  auto badType =
      parseCommandRequest(post({{"content-type", "text/xml"}, {"zemo-callback", "1"}, {"zemo-error", "2"}}));
  EXPECT_FALSE(badType.message);
  EXPECT_EQ(badType.earlyAnswer.contentType, "text/plain");
}

TEST(CommandRequest, ReadsCommandIdsKeyAndBody) {
  // The callback id 4000000000 is above the signed 32-bit maximum of 2147483647 but below the
  // unsigned one of 4294967295, so parsing it as a signed int would fail or change it.
  auto json = parseCommandRequest(post({{"content-type", "application/json"},
                                        {"zemo-callback", "4000000000"},
                                        {"zemo-error", "7"},
                                        {"zemo-invoke-key", kKey}},
                                       R"({"paths": ["a", "b"]})"));
  ASSERT_TRUE(json.message);
  EXPECT_EQ(json.message->command, "application.getName");
  EXPECT_EQ(json.message->callbackId, 4000000000U);
  EXPECT_EQ(json.message->errorId, 7U);
  EXPECT_EQ(json.message->invokeKey, kKey);
  EXPECT_EQ(json.message->invocation.args["paths"][1], "b");

  // The explicit length of 3 is needed because the body begins with a zero byte, where a plain C
  // string would end.
  CommandHttpRequest raw = post({{"content-type", "application/octet-stream"},
                                 {"zemo-callback", "1"},
                                 {"zemo-error", "2"},
                                 {"path", "%2Ftmp%2Fx"}},
                                std::string("\0\1\2", 3));
  // The command name comes from the URL's path, so replacing the URL is enough to aim the same
  // request at another command.
  raw.url = "zemo-ipc://localhost/files.writeTextFile";
  auto parsed = parseCommandRequest(raw);
  ASSERT_TRUE(parsed.message);
  EXPECT_TRUE(parsed.message->invocation.bodyIsRaw);
  EXPECT_EQ(parsed.message->invocation.rawBody.bytes(), (std::vector<std::uint8_t>{0, 1, 2}));
  // Header values arrive as they were sent; the percent encoding is still in place after parsing.
  EXPECT_EQ(parsed.message->invocation.headers.at("path"), "%2Ftmp%2Fx");
}

TEST(CommandAnswer, CarriesMarkerTypeAndCors) {
  auto header = [](const CommandHttpResponse& response, const std::string& name) {
    for (const auto& [key, value] : response.headers) {
      if (key == name) {
        return value;
      }
    }
    return std::string("<none>");
  };
  auto ok = commandAnswer(CommandOutcome(CommandAnswer("ZEMO")));
  EXPECT_EQ(ok.contentType, "application/json");
  EXPECT_EQ(std::string(ok.body.begin(), ok.body.end()), "\"ZEMO\"");
  EXPECT_EQ(header(ok, "Zemo-Response"), "ok");
  EXPECT_EQ(header(ok, "Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(header(ok, "Access-Control-Expose-Headers"), "Zemo-Response");

  auto raw = commandAnswer(CommandAnswer::bytes({1, 2}));
  EXPECT_EQ(raw.contentType, "application/octet-stream");
  EXPECT_EQ(raw.body, (std::vector<std::uint8_t>{1, 2}));

  auto failed = commandAnswer(fail("forbidden path: /x"));
  EXPECT_EQ(header(failed, "Zemo-Response"), "error");
  // Error text is sent as a JSON string too, hence the quotes; the Zemo-Response header is what
  // separates it from a successful string answer.
  EXPECT_EQ(std::string(failed.body.begin(), failed.body.end()), "\"forbidden path: /x\"");
}

TEST(CommandAnswer, OnlyALargeRawAnswerToAPageThatTakesThemGoesByCall) {
  // Exactly the minimum size, which must already go by call. The third case is one byte shorter
  // and must not.
  const std::vector<std::uint8_t> large(kAnswerByCallMinimum, 'x');
  struct Case {
    bool pageTakesThem;
    CommandOutcome outcome;
    bool byCall;
  };
  std::vector<Case> cases;
  cases.push_back({true, CommandAnswer::bytes(large), true});
  cases.push_back({false, CommandAnswer::bytes(large), false});
  cases.push_back(
      {true, CommandAnswer::bytes(std::vector<std::uint8_t>(kAnswerByCallMinimum - 1, 'x')), false});
  // Large JSON answers and large errors stay in the ordinary response: size alone is not enough,
  // the outcome must also be raw bytes.
  cases.push_back({true, CommandAnswer(std::string(kAnswerByCallMinimum, 'x')), false});
  cases.push_back({true, fail(std::string(kAnswerByCallMinimum, 'x')), false});
  for (const auto& item : cases) {
    EXPECT_EQ(answersByCall(item.pageTakesThem, item.outcome), item.byCall);
  }
  EXPECT_TRUE(pageTakesAnswersByCall({{"zemo-answer-by-call", "1"}}));
  EXPECT_FALSE(pageTakesAnswersByCall({{"zemo-answer-by-call", "0"}}));
  EXPECT_FALSE(pageTakesAnswersByCall({}));
  EXPECT_EQ(answerByCallParts(CommandAnswer::bytes({0xff, 0, 'a'})), 1U);
  // The bytes ff 00 61 split into the six-bit values 63, 48, 1 and 33, which are the base64
  // letters "/", "w", "B" and "h".
  EXPECT_EQ(answerByCallText(CommandAnswer::bytes({0xff, 0, 'a'}), 0), "/wBh");
  // An error has no raw bytes to send, so it has no parts.
  EXPECT_EQ(answerByCallParts(fail("x")), 0U);

  const CommandHttpResponse called = calledAnswer();
  // The body is empty because the bytes travel by call; the "called" marker tells the page not to
  // read this response as the answer.
  EXPECT_TRUE(called.body.empty());
  EXPECT_NE(std::find(called.headers.begin(), called.headers.end(),
                      std::pair<std::string, std::string>("Zemo-Response", "called")),
            called.headers.end());
}

TEST(ApplicationContext, HoldsTheCompiledConfiguration) {
  fixture::FixtureAssets assets({{"/index.html", "x"}});
  ApplicationContext context = buildApplicationContext(assets.table()).value();
  EXPECT_EQ(context.identity.productName, "ZEMO");
  EXPECT_EQ(context.identity.versionText, "2.1.1");
  EXPECT_EQ(context.identity.identifier.size(), 23U);
  EXPECT_TRUE(context.identity.identifier.ends_with(".linux"));
  ASSERT_EQ(context.windows.size(), 1U);
  EXPECT_EQ(context.windows[0].label, "main");
  EXPECT_EQ(context.windows[0].url, "index.html");
  EXPECT_EQ(context.windows[0].width, 1024);
  EXPECT_EQ(context.windows[0].height, 800);
  // The 108 commands of the page, the restart of its web process at a lock and the three of a write in
  // parts.
  EXPECT_EQ(context.permissions.grantedCommandCount(), 112U);
  EXPECT_EQ(context.services.at("updater").at("endpoints")[0].get<std::string>().size(), 67U);
  EXPECT_EQ(context.services.at("updater").at("pubkey").get<std::string>().size(), 152U);
  EXPECT_EQ(context.services.at("cli").at("args")[0].at("name"), "data-dir");
  EXPECT_EQ(context.windowIcon.width, 32);
  // 32 by 32 pixels at four bytes each make 4096.
  EXPECT_EQ(context.windowIcon.rgba.size(), 4096U);
  EXPECT_NE(context.assets->find("/index.html"), nullptr);
}

TEST(CommandAnswer, ALargeAnswerGoesInPartsThatMakeUpEveryByteInOrder) {
  // One full part, one part plus a byte, and two parts plus two bytes. They give 1, 2 and 3 parts,
  // and the text ends with no padding, two padding characters and one.
  for (const std::size_t size : {kAnswerByCallPartBytes, kAnswerByCallPartBytes + 1, 2 * kAnswerByCallPartBytes + 2}) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
      // Multiplying by 7 alone would repeat every 256 bytes. Adding index / 251 breaks that
      // period, so swapped or repeated stretches change the result.
      bytes[index] = static_cast<std::uint8_t>(index * 7 + index / 251);
    }
    const CommandOutcome outcome = CommandAnswer::bytes(bytes);
    const std::size_t parts = answerByCallParts(outcome);
    // Rounds up: a single byte beyond a full part needs another part.
    EXPECT_EQ(parts, (size + kAnswerByCallPartBytes - 1) / kAnswerByCallPartBytes);
    std::string joined;
    for (std::size_t part = 0; part < parts; ++part) {
      const std::string text = answerByCallText(outcome, part);
      // Only the last part may end in padding: each starts at part * kAnswerByCallPartBytes.
      if (part + 1 < parts) {
        // Three bytes become four letters. The part size has to be a multiple of 3, or padding
        // would appear in the middle of the joined text.
        EXPECT_EQ(text.size(), kAnswerByCallPartBytes / 3 * 4);
        EXPECT_NE(text.back(), '=');
      }
      joined += text;
    }
    EXPECT_EQ(joined, base64Text(bytes)) << size;
    // An index one past the last part gives empty text, not an error.
    EXPECT_EQ(answerByCallText(outcome, parts), "");
  }
}

}  // namespace
}  // namespace zemo
