/*
** The device profiles: what each BuildTarget's reading device is (its
** screen in pixels, portrait, and whether it shows colour). One table; the
** image fitting and the writers ask it, nothing else knows the numbers.
*/
#ifndef QV_PUBLISHER_PROFILES_H
#define QV_PUBLISHER_PROFILES_H

namespace pub {

struct Profile {
  int build_target;  /* the project's BuildTarget */
  const char* name;  /* "1200", "1150", "1100", or "oeb" for Open eBook */
  int screen_width;  /* pixels, portrait */
  int screen_height; /* pixels, portrait */
  bool greyscale;    /* the screen shows grey levels only */
};

/* The profile of a BuildTarget (0 Open eBook, 1 "1200", 2 "1150",
   3 "1100"); a value outside the table gets the Open eBook profile. */
const Profile& ProfileFor(int build_target);

}  // namespace pub

#endif /* QV_PUBLISHER_PROFILES_H */
