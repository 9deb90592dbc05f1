// Tests only: scripted answers for g_ui.popup_list_run, with sub-choices.
// Each call records its title, items and initial index and takes the next
// queued (main, sub) answer; with a provider the chosen main item's
// sub-list is asked for and recorded, as the real chooser would.
//
// Who may call: the tests of ui/, on the test's main thread.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "core/ui_calls.h"

namespace uitest {

struct ChooserScript {
  std::deque<std::pair<int32_t, int32_t>> answers;  // empty: cancelled
  std::vector<std::string> titles;
  std::vector<std::vector<std::string>> items;
  std::vector<int32_t> initials;
  std::vector<std::vector<std::string>> sub_items;
  std::vector<int32_t> sub_initials;

  static inline ChooserScript* current = nullptr;

  void install() {
    current = this;
    g_ui.popup_list_run = [](const char* title, const char* const* list, int32_t count, int32_t initial,
                             PopupSubListProvider provider, void* user, int32_t* sub) -> int32_t {
      ChooserScript& s = *current;
      if (sub) *sub = -1;
      s.titles.push_back(title ? title : "");
      s.items.emplace_back(list, list + count);
      s.initials.push_back(initial);
      if (s.answers.empty()) return -1;
      const auto [main, pick] = s.answers.front();
      s.answers.pop_front();
      if (provider && main >= 0) {
        const char* const* sl = nullptr;
        int32_t si = -1;
        const int32_t n = provider(main, &sl, &si, user);
        s.sub_items.emplace_back(sl, sl + (n > 0 ? n : 0));
        s.sub_initials.push_back(si);
        if (n <= 0) return -1;
        if (sub) *sub = pick;
      }
      return main;
    };
  }
};

}  // namespace uitest
