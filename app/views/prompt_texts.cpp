/*
 * Builds the question for each of the main window's prompts from translated texts. Each has the
 * action button first and cancel second, except the import report, which has a single untranslated
 * OK.
 */
#include "app/views/prompt_texts.h"

#include "app/l10n/l10n.h"

namespace ostrel {

PromptSpec delete_prompt(const DeleteRequest& request) {
  const std::size_t folders = request.prefixes.size();
  const std::size_t objects = request.keys.size();
  const std::size_t count = folders + objects;
  PromptSpec spec;
  spec.title = t(count >= 2 ? "batch_delete_confirm_title" : "delete_confirm_title");
  // With both kinds the mixed message gets the total, then files, then folders. For example, 2
  // folders and 3 files pass 5, 3 and 2.
  if (folders >= 1 && objects >= 1) {
    spec.message = t_args("batch_delete_mixed_message", {count, objects, folders});
  } else if (folders == 1) {
    spec.message = t("delete_folder_message");
  } else if (folders >= 2) {
    spec.message = t_args("batch_delete_folders_message", {folders});
  } else if (objects <= 1) {
    spec.message = t("delete_file_message");
  } else {
    spec.message = t_args("batch_delete_files_message", {objects});
  }
  spec.buttons = {t("delete"), t("cancel")};
  return spec;
}

PromptSpec import_prompt(std::size_t account_count) {
  return {t("import_confirm_title"), t_args("import_confirm_message", {account_count}),
          {t("import_confirm_button"), t("cancel")}};
}

PromptSpec import_report_prompt(const std::string& title, const std::string& message) {
  // "OK" is the same in both languages.
  return {title, message, {"OK"}};
}

PromptSpec abort_all_prompt() {
  return {t("abort_all_confirm_title"), t("abort_all_confirm_message"), {t("abort_all"), t("cancel")}};
}

PromptSpec quit_prompt() {
  return {t("quit_transfers_title"), t("quit_transfers_message"), {t("quit_transfers_button"), t("cancel")}};
}

}  // namespace ostrel
