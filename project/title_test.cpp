// The window title: the project's name and its modified mark.
#include "project/title.h"

#include <gtest/gtest.h>

#include <cstring>

#include "project/project.h"

TEST(Title, NameAndModifiedMark) {
  project_state_zero();
  project_modified = 0;
  window_title_update();
  EXPECT_STREQ(window_title_current(), "Quorvane Studio - (no project)");
  std::strcpy(g_project.project_name, "Song");
  project_set_modified();
  EXPECT_STREQ(window_title_current(), "Quorvane Studio - Song *");
  project_modified = 0;
}
