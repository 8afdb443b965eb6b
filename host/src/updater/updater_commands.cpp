// The page's updater.* commands: arguments in, Result out, progress on the page's channel.
#include <chrono>
#include <limits>

#include "commands/command_args.hpp"
#include "core/error_texts.hpp"
#include "core/host_channel.hpp"
#include "updater/updater_service.hpp"

namespace zemo {
namespace {

using Json = nlohmann::ordered_json;

// A JSON null inside a successful result is still an answer; only a failed Result becomes a
// failure.
CommandOutcome answer(Result<Json> result) {
  if (!result) {
    return result.failure();
  }
  return CommandAnswer(std::move(*result));
}

// The updater notifications as the page's UpdateProgressEvent messages.
class ChannelProgress final : public UpdateProgress {
 public:
  explicit ChannelProgress(HostChannel& channel) : channel_(channel) {}
  void started(std::optional<std::uint64_t> contentLength) override {
    // Both branches are wrapped in Json to give them one type; an unknown length reaches the page
    // as null.
    channel_.send({{"event", "Started"},
                   {"data", {{"contentLength", contentLength ? Json(*contentLength) : Json(nullptr)}}}});
  }
  void progress(std::uint64_t chunkLength) override {
    channel_.send({{"event", "Progress"}, {"data", {{"chunkLength", chunkLength}}}});
  }
  void finished() override { channel_.send({{"event", "Finished"}}); }

 private:
  HostChannel& channel_;
};

Result<std::uint32_t> handleArgument(const CommandArgs& reader, std::string_view key) {
  auto rid = reader.requiredUnsigned(key);
  if (!rid) {
    return rid.failure();
  }
  // Tested before the narrowing cast: 4294967296 would otherwise become 0 and could name a
  // different handle.
  if (*rid > std::numeric_limits<std::uint32_t>::max()) {
    return fail(texts::invalidResource(*rid));
  }
  return static_cast<std::uint32_t>(*rid);
}

Result<std::unique_ptr<HostChannel>> channelArgument(const CommandInvocation& call,
                                                     const CommandArgs& reader) {
  // end() stands for "not given", so arguments that are no object fail with the same message as a
  // missing or malformed channel.
  const auto found = call.args.is_object() ? call.args.find("onEvent") : call.args.end();
  const auto id = found != call.args.end() ? HostChannel::parseArgument(*found) : std::nullopt;
  if (!id || !call.openChannel) {
    return fail(reader.invalid("onEvent", "expected a channel"));
  }
  return call.openChannel(*id);
}

// Header names are tokens and values carry no line breaks, so nothing can be smuggled into the request.
bool validHeader(const std::string& name, const std::string& value) {
  if (name.empty()) {
    return false;
  }
  // Read as unsigned so that bytes of non-ASCII text count as 0x80 and above and fail the range
  // test. "X-Id" passes, "X Id" fails on the blank (0x20) and "X:Id" on the separator list.
  for (unsigned char c : name) {
    if (c <= 0x20 || c >= 0x7F ||
        std::string_view("()<>@,;:\\\"/[]?={}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
  }
  return value.find_first_of("\r\n", 0) == std::string::npos && value.find('\0') == std::string::npos;
}

Result<CheckOptions> checkOptions(const CommandInvocation& call) {
  const nlohmann::json none = nlohmann::json::object();
  // Arguments that are no object are read as an empty one, which leaves all options at their
  // defaults.
  const CommandArgs reader(call.command, call.args.is_object() ? call.args : none);
  CheckOptions options;
  if (call.args.is_object()) {
    if (const auto headers = call.args.find("headers"); headers != call.args.end() && !headers->is_null()) {
      if (!headers->is_array()) {
        return fail(reader.invalid("headers", "expected a list of name and value pairs"));
      }
      for (const auto& pair : *headers) {
        // The order matters: the array and its size are tested before the two elements are
        // indexed. One bad pair fails the whole call rather than being left out.
        if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string() ||
            !validHeader(pair[0].get<std::string>(), pair[1].get<std::string>())) {
          return fail(reader.invalid("headers", "expected a list of name and value pairs"));
        }
        options.headers.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
  }
  auto timeout = reader.optionalUnsigned("timeout");
  if (!timeout) {
    return timeout.failure();
  }
  // Two layers are opened here: the Result was checked above, and the optional inside it tells
  // whether the page gave a value. 30000 means 30 seconds, and an explicit 0 is passed on as a
  // zero timeout, not as "none".
  if (*timeout) {
    options.timeout = std::chrono::milliseconds(**timeout);
  }
  auto proxy = reader.optionalString("proxy");
  if (!proxy) {
    return proxy.failure();
  }
  if (*proxy) {
    options.proxy = **proxy;
  }
  auto target = reader.optionalString("target");
  if (!target) {
    return target.failure();
  }
  options.target = *target;
  auto downgrades = reader.optionalBool("allowDowngrades");
  if (!downgrades) {
    return downgrades.failure();
  }
  options.allowDowngrades = downgrades->value_or(false);
  return options;
}

// Looked up anew for each command, since the service can be without an updater. The pointer is
// borrowed from the service, which has to outlive its use.
Result<Updater*> updaterOf(const UpdaterService& service) {
  if (service.updater() == nullptr) {
    return fail(std::string(texts::updater::kNotReady));
  }
  return service.updater();
}

Result<Json> check(const UpdaterService& service, const CommandInvocation& call) {
  auto updater = updaterOf(service);
  if (!updater) {
    return updater.failure();
  }
  auto options = checkOptions(call);
  if (!options) {
    return options.failure();
  }
  return (*updater)->check(*options);
}

// Serves two commands that take the same arguments. With `install` set the answer is null;
// otherwise it is the handle of the downloaded bytes, which the page passes to updater.install as
// "bytesRid".
Result<Json> downloadAndInstall(const UpdaterService& service, const CommandInvocation& call, bool install) {
  auto updater = updaterOf(service);
  if (!updater) {
    return updater.failure();
  }
  const CommandArgs reader(call.command, call.args);
  auto rid = handleArgument(reader, "rid");
  if (!rid) {
    return rid.failure();
  }
  auto channel = channelArgument(call, reader);
  if (!channel) {
    return channel.failure();
  }
  // Keeps only a reference to the channel, so `channel` must be declared first and live until the
  // call below returns.
  ChannelProgress progress(**channel);
  if (install) {
    auto done = (*updater)->downloadAndInstall(*rid, progress);
    if (!done) {
      return done.failure();
    }
    return Json(nullptr);
  }
  auto bytes = (*updater)->download(*rid, progress);
  if (!bytes) {
    return bytes.failure();
  }
  return Json(*bytes);
}

Result<Json> install(const UpdaterService& service, const CommandInvocation& call) {
  auto updater = updaterOf(service);
  if (!updater) {
    return updater.failure();
  }
  const CommandArgs reader(call.command, call.args);
  // Both handles are parsed before the updater is called, so a malformed one fails without taking
  // the installation flag.
  auto update = handleArgument(reader, "updateRid");
  if (!update) {
    return update.failure();
  }
  auto bytes = handleArgument(reader, "bytesRid");
  if (!bytes) {
    return bytes.failure();
  }
  auto done = (*updater)->install(*update, *bytes);
  if (!done) {
    return done.failure();
  }
  return Json(nullptr);
}

}  // namespace

// The handlers share ownership of the service, which keeps it alive as long as any of them is
// registered. They look for its updater only when called, so registration may come before there is
// one. They run on the worker pool because they block on network transfers, hashing and
// installation.
void registerUpdaterCommands(CommandRegistry& registry, const std::shared_ptr<UpdaterService>& service) {
  registry.add(
      "updater.check", [service](const CommandInvocation& call) { return answer(check(*service, call)); },
      RunOn::WorkerPool);
  registry.add(
      "updater.downloadAndInstall",
      [service](const CommandInvocation& call) { return answer(downloadAndInstall(*service, call, true)); },
      RunOn::WorkerPool);
  registry.add(
      "updater.download",
      [service](const CommandInvocation& call) { return answer(downloadAndInstall(*service, call, false)); },
      RunOn::WorkerPool);
  registry.add(
      "updater.install", [service](const CommandInvocation& call) { return answer(install(*service, call)); },
      RunOn::WorkerPool);
}

}  // namespace zemo
