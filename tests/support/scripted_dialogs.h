// Native dialogs answered from a script the test queues, remembering what they were asked: each
// dialog takes the next answer of its queue, and an empty queue answers as a cancelled dialog,
// so that a fake with no script cancels every dialog.
#pragma once

#include "app/editor/dialogs.h"

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace palvex::testing {

struct ScriptedDialogs : DialogProvider {
  // The answers of the open dialogs, one file or several; an empty answer is a cancel, and the
  // one-file dialog takes the first file of its answer.
  std::deque<std::vector<std::filesystem::path>> open_answers;
  std::deque<std::optional<std::filesystem::path>> save_answers;
  std::deque<std::optional<std::filesystem::path>> folder_answers;
  std::deque<bool> replace_answers;

  // What was asked, in order.
  std::vector<std::vector<FileFilter>> open_asks;
  struct SaveAsk {
    std::vector<FileFilter> filters;
    std::string file_name;
    std::optional<std::filesystem::path> start_dir;
  };
  std::vector<SaveAsk> save_asks;
  std::vector<std::optional<std::filesystem::path>> folder_asks;
  std::vector<std::string> replace_asks;

  std::optional<std::filesystem::path> open_file(const std::vector<FileFilter>& filters) override {
    const std::vector<std::filesystem::path> files = open_files(filters);
    if (files.empty()) return std::nullopt;
    return files.front();
  }
  std::vector<std::filesystem::path> open_files(const std::vector<FileFilter>& filters) override {
    open_asks.push_back(filters);
    return next(open_answers);
  }
  std::optional<std::filesystem::path> save_file(const std::vector<FileFilter>& filters, const std::string& file_name,
                                                 const std::optional<std::filesystem::path>& start_dir) override {
    save_asks.push_back({filters, file_name, start_dir});
    return next(save_answers);
  }
  std::optional<std::filesystem::path> pick_folder(const std::optional<std::filesystem::path>& start_dir) override {
    folder_asks.push_back(start_dir);
    return next(folder_answers);
  }
  bool confirm_replace(const std::string& file_name) override {
    replace_asks.push_back(file_name);
    return next(replace_answers);
  }

 private:
  // The next answer; an empty queue gives the value-initialised answer, which is the cancel of
  // each dialog (no files, no path, no replace).
  template <typename T>
  static T next(std::deque<T>& answers) {
    if (answers.empty()) return T{};
    T answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace palvex::testing
