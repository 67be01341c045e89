/*
** The device profiles (profiles.h): the one table of screens and colour.
*/
#include "publisher/images/profiles.h"

namespace pub {
namespace {

const Profile kProfiles[] = {
    {0, "oeb", 1072, 1448, false},
    {1, "1200", 1072, 1448, false},
    {2, "1150", 758, 1024, true},
    {3, "1100", 600, 800, true},
};

}  // namespace

const Profile& ProfileFor(int build_target) {
  for (const Profile& p : kProfiles)
    if (p.build_target == build_target) return p;
  return kProfiles[0];
}

}  // namespace pub
