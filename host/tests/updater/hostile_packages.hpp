#pragma once

// Packages that try to write outside the bundle: every installation refuses them before writing anything.
#include <string>
#include <vector>

#include "updater_test_support.hpp"

namespace zemo::testing {

struct Refusal {
  std::string name;
  std::vector<TarEntry> extra;  // added after a good bundle's entries
  std::string error;            // the start of the failure text
};

inline const std::string kRefused = "The update package is refused: the entry ";

inline std::vector<Refusal> hostilePackages() {
  using Kind = TarEntry::Kind;
  return {
      Refusal{"DotDot",
              {{"ZEMO-2.1.2/../escaped", Kind::File, "x"}},
              kRefused + "\"ZEMO-2.1.2/../escaped\" climbs"},
      Refusal{"DotDotInside", {{"ZEMO-2.1.2/share/../../escaped", Kind::File, "x"}}, kRefused},
      Refusal{"Absolute",
              {{"/tmp/zemo-updater-escaped", Kind::File, "x"}},
              kRefused + "\"/tmp/zemo-updater-escaped\" has an absolute path"},
      Refusal{"CharDevice",
              {{"ZEMO-2.1.2/null", Kind::CharDevice}},
              kRefused + "\"ZEMO-2.1.2/null\" is a device file"},
      Refusal{"Fifo", {{"ZEMO-2.1.2/pipe", Kind::Fifo}}, kRefused + "\"ZEMO-2.1.2/pipe\" is a device file"},
      Refusal{"AbsoluteLink",
              {{"ZEMO-2.1.2/etc", Kind::Symlink, "/etc"}},
              kRefused + "\"ZEMO-2.1.2/etc\" is a link that points out"},
      Refusal{"ClimbingLink",
              {{"ZEMO-2.1.2/share/out", Kind::Symlink, "../../escaped"}},
              kRefused + "\"ZEMO-2.1.2/share/out\" is a link that points out"},
      Refusal{"HardlinkOut", {{"ZEMO-2.1.2/pw", Kind::Hardlink, "/etc/passwd"}}, kRefused},
      Refusal{
          "HardlinkClimbing", {{"ZEMO-2.1.2/pw", Kind::Hardlink, "ZEMO-2.1.2/../../etc/passwd"}}, kRefused},
      // A link that stays inside, then a write through it whose own link would then climb out.
      Refusal{"WrittenThroughALink",
              {{"ZEMO-2.1.2/here", Kind::Symlink, "."}, {"ZEMO-2.1.2/here/out", Kind::Symlink, "../x"}},
              kRefused + "\"ZEMO-2.1.2/here/out\" would be written through a link"},
      // Each link stays inside when read alone; followed one through the other, they climb out.
      Refusal{"LinkThroughALink",
              {{"ZEMO-2.1.2/a/", Kind::Folder, "", 0755},
               {"ZEMO-2.1.2/a/b/", Kind::Folder, "", 0755},
               {"ZEMO-2.1.2/a/b/top", Kind::Symlink, "../.."},
               {"ZEMO-2.1.2/out", Kind::Symlink, "a/b/top/../.."}},
              kRefused + "\"ZEMO-2.1.2/out\" is a link that points out"},
      // A hard link to a symbolic link is that link again in another folder, where its target climbs out.
      Refusal{"HardlinkToALink",
              {{"ZEMO-2.1.2/a/", Kind::Folder, "", 0755},
               {"ZEMO-2.1.2/a/b/", Kind::Folder, "", 0755},
               {"ZEMO-2.1.2/a/b/top", Kind::Symlink, "../.."},
               {"ZEMO-2.1.2/out", Kind::Hardlink, "ZEMO-2.1.2/a/b/top"}},
              kRefused + "\"ZEMO-2.1.2/out\" is a hard link to a symbolic link"},
      Refusal{"SecondTopFolder", {{"OTHER/file", Kind::File, "x"}}, kRefused + "\"OTHER/file\" lies outside"},
      Refusal{"FileBesideTheTopFolder", {{"README", Kind::File, "x"}}, kRefused + "\"README\" lies outside"}};
}

}  // namespace zemo::testing
