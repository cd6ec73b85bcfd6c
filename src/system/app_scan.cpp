/*
 * Builds the installed-application list in two stages, each run through in_apartment. First come
 * the shortcut files found below the Start-menu and desktop roots named by environment variables,
 * then the shell's Applications-folder items. Both pass noise filters, and a folder item without
 * "!" in its parsing name is dropped when a kept shortcut has the same lower-cased name. The
 * joined list goes through dedup_and_sort_apps and the counts are logged.
 */
#include "system/app_scan.hpp"

#include "base/log.hpp"
#include "system/app_catalog.hpp"
#include "system/file_name.hpp"
#include "text/unicode_case.hpp"

namespace quorvane {

namespace fs = std::filesystem;

bool is_noise_name(std::string_view name) {
  const std::string lowered = text::unicode_lower(name);
  // A substring test on the lower-cased name, so "Foo Uninstaller" matches "uninstall".
  for (const std::string_view word : kNoiseWords) {
    if (lowered.find(word) != std::string::npos) return true;
  }
  return false;
}

bool is_noise_shortcut(std::string_view name, std::string_view target) {
  if (is_noise_name(name)) return true;
  const std::string lowered = text::unicode_lower(target);
  // Only programs are listed: not folders, documents, web pages or scripts.
  if (lowered.size() < 4 || !lowered.ends_with(".exe")) return true;
  // Either separator may end the folder part; a target with neither is taken whole as the file
  // name.
  const auto slash = lowered.find_last_of("\\/");
  const std::string_view file = slash == std::string::npos ? std::string_view(lowered)
                                                           : std::string_view(lowered).substr(slash + 1);
  // Uninstallers such as unins000.exe ("unin.exe" is too short to be one).
  return file.size() >= 5 && file.starts_with("unins");
}

std::string join_windows_path(std::string_view base, std::string_view folder) {
  std::string joined(base);
  // An empty base gets the separator too, so it yields "\Desktop".
  if (!joined.ends_with('\\') && !joined.ends_with('/')) joined += '\\';
  joined += folder;
  return joined;
}

std::vector<std::string> scan_roots(const ScanSources& sources) {
  std::vector<std::string> roots;
  for (const ScanRoot& root : kScanRoots) {
    // An unset variable gives no root, so fewer than four roots can come back, still in kScanRoots
    // order.
    if (auto value = sources.environment(root.variable)) roots.push_back(join_windows_path(*value, root.folder));
  }
  return roots;
}

std::vector<AppEntry> shortcut_entries(const std::vector<fs::path>& shortcuts, const ScanSources& sources) {
  std::vector<AppEntry> entries;
  for (const fs::path& shortcut : shortcuts) {
    FileNameParts parts = split_file_name(shortcut);
    // Files without an extension, or with a missing or empty stem, make no entry.
    if (parts.extension.empty() || !parts.stem || parts.stem->empty()) continue;
    auto target = sources.shortcut_target(shortcut);
    if (!target || is_noise_shortcut(*parts.stem, *target)) continue;
    entries.push_back(AppEntry{std::move(*parts.stem), std::move(*target)});
  }
  return entries;
}

std::vector<AppEntry> apps_folder_entries(const std::vector<AppsFolderItem>& items,
                                          const std::unordered_set<std::string>& kept_names) {
  std::vector<AppEntry> entries;
  for (const AppsFolderItem& item : items) {
    // An item missing either name is skipped.
    if (!item.display_name || !item.parsing_name) continue;
    const std::string& name = *item.display_name;
    if (text::trim_unicode_white_space(name).empty() || is_noise_name(name)) continue;
    // A desktop program that a kept shortcut already lists; packaged applications
    // ("Family!App") stay, since a shortcut of the same name is another program.
    if (item.parsing_name->find('!') == std::string::npos && kept_names.contains(text::unicode_lower(name))) continue;
    entries.push_back(AppEntry{name, "aumid:" + *item.parsing_name});
  }
  return entries;
}

std::vector<AppEntry> scan_app_library_with(const ScanSources& sources) {
  std::vector<fs::path> shortcuts;
  // Every root is walked and all shortcut paths are gathered before any shortcut is read, and the
  // walk runs outside in_apartment.
  for (const std::string& root : scan_roots(sources)) sources.collect_lnk_files(path_from_utf8(root), shortcuts);

  std::vector<AppEntry> entries;
  sources.in_apartment([&] { entries = shortcut_entries(shortcuts, sources); });
  // Counted before the folder entries join, for the log line.
  const std::size_t from_shortcuts = entries.size();

  std::unordered_set<std::string> kept_names;
  // Only shortcuts that passed the noise filters put their names here.
  for (const AppEntry& entry : entries) kept_names.insert(text::unicode_lower(entry.name));

  std::vector<AppEntry> folder;
  sources.in_apartment([&] {
    auto items = sources.apps_folder_items();
    // A failed enumeration is only logged; folder stays empty and the scan still returns the
    // shortcut entries.
    if (!items) {
      log::warn(log::kWindows, "{}", items.error());
      return;
    }
    folder = apps_folder_entries(*items, kept_names);
  });
  const std::size_t from_folder = folder.size();

  entries.insert(entries.end(), std::make_move_iterator(folder.begin()), std::make_move_iterator(folder.end()));
  // The first of equal ids wins: a shortcut over a folder item, the Start menu over the
  // desktop, the user's own folders over the shared ones.
  std::vector<AppEntry> catalog = dedup_and_sort_apps(std::move(entries));
  // The total is counted after deduplication, so it can be less than the two counts added
  // together.
  log::info(log::kWindows, "scanned installed apps: {} from shortcuts + {} from AppsFolder -> {} total",
            from_shortcuts, from_folder, catalog.size());
  return catalog;
}

}  // namespace quorvane
