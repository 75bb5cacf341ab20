// The browser's rows as plain data: which rows a prefix shows, and the
// number reader of text inputs.

#include <gtest/gtest.h>

#include "app/views/browser/browser_menus.h"
#include "app/views/browser/browser_rows.h"

namespace ostrel {
namespace {

// Random for each run; the jobs below carry it, so only equality with the listing's bucket
// matters, never its value.
const Uuid kBucket = Uuid::random_v4();
// Offsets in seconds from the default DateTime, so a larger number is a later creation time.
constexpr DateTime at(int seconds) { return DateTime{} + std::chrono::seconds(seconds); }

// The row of an upload lands in `into` under the name `title`; the bucket is set to kBucket so
// build_rows counts the job as one of this bucket's.
TransferJob upload(const std::string& title, const std::string& into, TransferStatus status, int created,
                   UploadConflictPolicy policy = UploadConflictPolicy::Ask, bool folder = false) {
  UploadSpec spec;
  spec.conflict_policy = policy;
  spec.dest_prefix = into;
  TransferJob job = TransferJob::make(TransferKind::Upload, title, "", folder, spec, at(created));
  job.status = status;
  job.bucket_id = kBucket;
  return job;
}

// The title is the rename's target, so shown() prints where the entry ends up; RenameSpec holds
// the folder flag, the source and the target.
TransferJob rename(const std::string& from, const std::string& to, int created, bool folder = false) {
  TransferJob job = TransferJob::make(TransferKind::Rename, to, "", folder, RenameSpec{folder, from, to}, at(created));
  job.bucket_id = kBucket;
  return job;
}

TransferJob folder_rename(const std::string& from, const std::string& to, int created) {
  return rename(from, to, created, true);
}

ObjectEntry object(const std::string& key) {
  ObjectEntry e;
  e.key = key;
  e.size = 3;
  return e;
}

// The bucket defaults to kBucket; std::nullopt stands for a browser with no bucket open.
struct Listing {
  std::string prefix;
  std::vector<std::string> folders;
  std::vector<std::string> keys;
  std::vector<TransferJob> jobs;
  std::optional<Uuid> bucket = kBucket;
};

// Rows as short texts: "..", "F:prefix", "O:key", "J:<job title>".
std::vector<std::string> shown(const Listing& l) {
  ObjectEntries objects;
  for (const auto& k : l.keys) objects.push_back(object(k));
  std::vector<std::string> out;
  // The checks go parent, folder, object; a row that is none of these is taken to hold a job, and
  // its title is printed.
  for (const BrowserRow& row : build_rows(RowSources{l.prefix, l.bucket, l.folders, objects, l.jobs})) {
    if (row.is_parent()) out.push_back("..");
    else if (const auto* f = row.folder()) out.push_back("F:" + *f);
    else if (const auto* o = row.object()) out.push_back("O:" + o->key);
    else out.push_back("J:" + row.job()->title);
  }
  return out;
}

using Rows = std::vector<std::string>;

// "folder markers are not files": keys ending in "/" ("a/" itself and "a/sub/") get no object row.
// Repeated folders or keys give one row each, and the order is the listing's, not sorted.
TEST(BuildRows, ListingEntriesAndTheParentRow) {
  struct Case {
    const char* name;
    Listing listing;
    Rows expected;
  };
  const Case cases[] = {
      {"root has no parent row", {"", {"a/"}, {"x.txt"}}, {"F:a/", "O:x.txt"}},
      {"a prefix starts with ..", {"a/", {"a/b/"}, {"a/x"}}, {"..", "F:a/b/", "O:a/x"}},
      {"folder markers are not files", {"a/", {}, {"a/", "a/sub/", "a/y"}}, {"..", "O:a/y"}},
      {"the root's empty-key marker", {"", {}, {"", "z"}}, {"O:z"}},
      {"repeats give one row", {"", {"d/", "d/"}, {"k", "k"}}, {"F:d/", "O:k"}},
      {"listing order is kept", {"", {"b/", "a/"}, {"z", "m"}}, {"F:b/", "F:a/", "O:z", "O:m"}},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(c.listing), c.expected) << c.name;
}

// The expected order is the parent row, then the jobs in list order, then folders, then objects.
// elsewhere (prefix "b/") and other_bucket drop out; a failed upload still shows. For "same" the
// job created at 2 beats the one at 1; for "tie", both at 5, the first in the list wins.
TEST(BuildRows, UploadsOfThePrefixStandWhereTheirResultWillBe) {
  TransferJob failed = upload("f.bin", "a/", TransferStatus::Failed, 1);
  TransferJob elsewhere = upload("e.bin", "b/", TransferStatus::Queued, 1);
  TransferJob other_bucket = upload("o.bin", "a/", TransferStatus::Queued, 1);
  other_bucket.bucket_id = Uuid::random_v4();
  TransferJob replace = upload("a/x", "a/", TransferStatus::Running, 1, UploadConflictPolicy::Replace);
  replace.title = "x";
  TransferJob replace_folder = upload("d", "a/", TransferStatus::Queued, 1, UploadConflictPolicy::Replace, true);
  TransferJob ask_same_key = upload("y", "a/", TransferStatus::Queued, 1);
  TransferJob earlier = upload("same", "a/", TransferStatus::Done, 1);
  earlier.subtitle = "earlier";
  TransferJob later = upload("same", "a/", TransferStatus::Queued, 2);
  TransferJob tie_first = upload("tie", "a/", TransferStatus::Done, 5);
  TransferJob tie_second = upload("tie", "a/", TransferStatus::Done, 5);
  tie_second.title = "tie";

  const Listing l{"a/", {"a/d/", "a/e/"}, {"a/x", "a/y"},
                  {failed, elsewhere, other_bucket, replace, replace_folder, ask_same_key, earlier, later, tie_first, tie_second}};
  // An unfinished Replace hides nothing yet (its own test below), nor does Ask.
  EXPECT_EQ(shown(l),
            (Rows{"..", "J:f.bin", "J:x", "J:d", "J:y", "J:same", "J:tie", "F:a/d/", "F:a/e/", "O:a/x", "O:a/y"}));

  // With no listed entries, the rows hold only jobs, so the job each merged row keeps can be read
  // off directly.
  ObjectEntries none;
  const auto rows = build_rows(RowSources{"a/", kBucket, {}, none, l.jobs});
  const auto same = std::find_if(rows.begin(), rows.end(), [](const BrowserRow& r) { return r.job() && r.job()->title == "same"; });
  EXPECT_EQ(same->job()->id, later.id) << "two uploads of one key: the later one";
  const auto tie = std::find_if(rows.begin(), rows.end(), [](const BrowserRow& r) { return r.job() && r.job()->title == "tie"; });
  EXPECT_EQ(tie->job()->id, tie_first.id) << "equal times: the earlier job in the list";
}

// The listed entry is what the server holds until a Replace upload has
// written over it; a failed one leaves it there.
TEST(BuildRows, AReplaceUploadHidesTheListedEntryOnlyOnceItIsDone) {
  struct Case {
    TransferStatus status;
    Rows expected;
  };
  const Case cases[] = {
      {TransferStatus::Queued, {"..", "J:x", "J:d", "F:a/d/", "O:a/x"}},
      {TransferStatus::Running, {"..", "J:x", "J:d", "F:a/d/", "O:a/x"}},
      {TransferStatus::Failed, {"..", "J:x", "J:d", "F:a/d/", "O:a/x"}},
      {TransferStatus::Done, {"..", "J:x", "J:d"}},
  };
  // With the folder flag the upload "d" into "a/" stands for the listed folder "a/d/", as "x"
  // stands for "a/x"; only the Done case drops both listed rows.
  for (const Case& c : cases) {
    TransferJob file = upload("x", "a/", c.status, 1, UploadConflictPolicy::Replace);
    TransferJob folder = upload("d", "a/", c.status, 1, UploadConflictPolicy::Replace, true);
    EXPECT_EQ(shown(Listing{"a/", {"a/d/"}, {"a/x"}, {file, folder}}), c.expected)
        << "status " << static_cast<int>(c.status);
  }
}

// No bucket open: only a job with no bucket id matches; "bound" keeps kBucket and shows no row.
TEST(BuildRows, WithoutABucketOnlyJobsWithoutOneMatch) {
  TransferJob loose = upload("loose", "", TransferStatus::Queued, 1);
  loose.bucket_id.reset();
  TransferJob bound = upload("bound", "", TransferStatus::Queued, 1);
  Listing l{"", {}, {}, {loose, bound}, std::nullopt};
  EXPECT_EQ(shown(l), (Rows{"J:loose"}));
}

// Both sides are sorted, so only which rows appear is checked, not where. ab then bc ends at
// c.txt; ab then ba goes a.txt, b.txt, a.txt and stops after each job once; the folder rename "d/"
// to "e" turns F:d/ into J:e; a rename under z/ has no bearing on the root.
TEST(BuildRows, RenamesReplaceTheirEntryAndFollowChains) {
  struct Case {
    const char* name;
    std::vector<TransferJob> jobs;
    Rows expected;
    std::string last_title;  // the job the rename row holds
  };
  const TransferJob ab = rename("a.txt", "b.txt", 10);
  const TransferJob bc = rename("b.txt", "c.txt", 11);
  const TransferJob ba = rename("b.txt", "a.txt", 11);
  const TransferJob folder = rename("d/", "e", 10, true);
  const TransferJob other_prefix = rename("z/a.txt", "z/q.txt", 10);
  const Case cases[] = {
      {"one rename", {ab}, {"J:b.txt", "F:d/"}, "b.txt"},
      {"a chain ends at its last job", {ab, bc}, {"J:c.txt", "F:d/"}, "c.txt"},
      {"a cycle ends after each job once", {ab, ba}, {"J:a.txt", "F:d/"}, "a.txt"},
      {"a folder rename", {folder}, {"O:a.txt", "J:e"}, "e"},
      {"renames in another folder are not ours", {other_prefix}, {"F:d/", "O:a.txt"}, ""},
  };
  for (const Case& c : cases) {
    Listing l{"", {"d/"}, {"a.txt"}, c.jobs};
    Rows got = shown(l);
    std::sort(got.begin(), got.end());
    Rows expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << c.name;
  }
}

// The upload finished at 20; the rename created at 19 comes before that and takes nothing over,
// while the one created at 20 does, and the two rows end in one job.
TEST(BuildRows, AFinishedUploadIsTakenOverOnlyByALaterRename) {
  TransferJob up = upload("a.txt", "", TransferStatus::Done, 5);
  up.finished_date = at(20);
  TransferJob before = rename("a.txt", "early.txt", 19);
  TransferJob after = rename("a.txt", "late.txt", 20);
  EXPECT_EQ(shown({"", {}, {}, {up, before}}), (Rows{"J:a.txt"}));
  // The rename row and the upload row end in the same job: one row.
  EXPECT_EQ(shown({"", {}, {}, {up, after}}), (Rows{"J:late.txt"}));
  // Two listing entries whose renames end in one job give one row.
  TransferJob x = rename("x", "y", 1);
  TransferJob y = rename("y", "z", 2);
  // x is renamed to y and the listed y to z, so x's chain and y's both end in the job to z: one
  // row.
  EXPECT_EQ(shown({"", {}, {"x", "y"}, {x, y}}), (Rows{"J:z"}));
}

// Rows as short texts, for any list of rows.
Rows texts(const BrowserRows& rows) {
  Rows out;
  for (const BrowserRow& row : rows) {
    if (row.is_parent()) out.push_back("..");
    else if (const auto* f = row.folder()) out.push_back("F:" + *f);
    else if (const auto* o = row.object()) out.push_back("O:" + o->key);
    else out.push_back("J:" + row.job()->title);
  }
  return out;
}

// A change of the jobs edits the rows of the last build into those a full
// build gives, also where listed texts repeat, look like a job row's id or
// are both a folder and an object.
TEST(RowBuilder, JobChangesEditTheRowsIntoThoseOfAFullBuild) {
  // A queued upload whose row id is used below as a listed key, to test keys that clash with a job
  // row's id.
  TransferJob clash = upload("clash", "", TransferStatus::Queued, 1);
  struct Case {
    const char* name;
    std::string prefix;
    std::vector<std::string> folders;
    std::vector<std::string> keys;
    std::vector<TransferJob> before;
    std::vector<TransferJob> after;
  };
  const Case cases[] = {
      {"a repeated key renamed", "", {}, {"k", "m", "k"}, {}, {rename("k", "n", 1)}},
      {"its rename removed", "", {}, {"k", "m", "k"}, {rename("k", "n", 1)}, {}},
      {"a repeated key replaced", "", {}, {"k", "k", "m"}, {},
       {upload("k", "", TransferStatus::Done, 1, UploadConflictPolicy::Replace)}},
      {"a folder and an object of one text, the object renamed", "", {"x"}, {"x", "y"}, {}, {rename("x", "z", 1)}},
      {"and the rename removed", "", {"x"}, {"x", "y"}, {rename("x", "z", 1)}, {}},
      {"a key that is a job row's id", "", {}, {"a", clash.row_id(), "b"}, {}, {clash}},
      {"and the job removed", "", {}, {"a", clash.row_id(), "b"}, {clash}, {}},
      {"two entries renamed into one chain", "p/", {"p/d/"}, {"p/", "p/a", "p/b"},
       {rename("p/a", "p/x", 1), rename("p/x", "p/y", 2)}, {rename("p/a", "p/x", 1), rename("p/x", "p/y", 2), rename("p/b", "p/x", 3)}},
      {"a folder renamed and replaced", "p/", {"p/d/", "p/e/"}, {"p/a"}, {folder_rename("p/d", "p/f", 1)},
       {upload("d", "p/", TransferStatus::Done, 1, UploadConflictPolicy::Replace, true), folder_rename("p/e", "p/g", 2)}},
      {"everything removed", "p/", {"p/d/"}, {"p/a", "p/b"},
       {upload("n", "p/", TransferStatus::Queued, 1), rename("p/a", "p/x", 1),
        upload("b", "p/", TransferStatus::Done, 1, UploadConflictPolicy::Replace)},
       {}},
  };
  // For each case: build with the jobs before, ask rejob for edits to the jobs after, apply them,
  // and compare with a full build over the jobs after. rejob returning nothing fails the case.
  for (const Case& c : cases) {
    std::vector<ObjectEntry> listed;
    for (const auto& k : c.keys) listed.push_back(object(k));
    ListingIndex index;
    index.assign(listed, c.folders);
    RowBuilder builder;
    // The builder keeps a record of this build, which rejob and append below rely on; the rows and
    // that record must stay in step.
    BrowserRows rows = builder.build(RowSources{c.prefix, kBucket, index.prefixes(), index.objects(), c.before});
    const RowSources after{c.prefix, kBucket, index.prefixes(), index.objects(), c.after};
    std::optional<std::vector<RowEdit>> edits = builder.rejob(after, index, rows);
    ASSERT_TRUE(edits) << c.name;
    apply_edits(rows, std::move(*edits));
    const Rows expected = texts(build_rows(after));
    EXPECT_EQ(texts(rows), expected) << c.name;
    // The builder's record follows the edits: a later page appends as a
    // full build would.
    index.append_new({object(c.prefix + "late"), object(clash.row_id() + "x")}, {});
    // The range starts after the listed.size() entries assigned first, so only the two new objects
    // go to append.
    std::vector<BrowserRow> added = builder.append(ObjectRange(index.objects().begin() + static_cast<std::ptrdiff_t>(listed.size()), index.objects().end()));
    rows.append_moved(added);
    EXPECT_EQ(texts(rows), texts(build_rows(RowSources{c.prefix, kBucket, index.prefixes(), index.objects(), c.after})))
        << c.name << ", then a page";
  }
}

// d goes "d/" to "e"; a file rename also starts at "e/" but is not a folder rename, so the chain
// skips it and ends at e, the folder rename from "e/".
TEST(FollowRenameChain, FolderChainsNeedFolderRenames) {
  const TransferJob d = rename("d/", "e", 1, true);
  const TransferJob e = rename("e/", "f/", 2, true);
  const TransferJob file_named_like_it = rename("e/", "g", 2);
  const std::vector<TransferJob> renames{d, file_named_like_it, e};
  EXPECT_EQ(follow_rename_chain(d, renames).id, e.id);
}

// Rows 0 (..), 1 (running upload) and 2 (p/b): moving down from 0 skips row 1 and lands on 2, up
// from 2 lands on 0, at either end the target stays put, and with nothing selected going down
// gives 0. No rows at all gives no target. selectable_ids drops the running job and the index 7
// past the end.
TEST(RowSelection, MovesSkipUnfinishedTransfers) {
  // Rows: .., a running upload, b.
  ObjectEntries objects{object("p/b")};
  const std::vector<TransferJob> jobs{upload("up", "p/", TransferStatus::Running, 1)};
  const auto rows = build_rows(RowSources{"p/", kBucket, {}, objects, jobs});
  ASSERT_EQ(rows.size(), 3u);
  struct Case {
    std::vector<std::size_t> selected;
    bool down;
    std::size_t target;
  };
  const Case cases[] = {
      {{}, true, 0}, {{0}, true, 2}, {{2}, false, 0}, {{0}, false, 0}, {{2}, true, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(move_target(rows, c.selected, c.down), c.target);
  EXPECT_EQ(move_target({}, {}, true), std::nullopt);
  EXPECT_EQ(selectable_ids(rows, {0, 1, 2, 7}), (std::unordered_set<std::string>{"..", "p/b"}));
  // Only folders and objects have keys to copy.
  std::vector<std::string> folders{"p/d/"};
  const auto with_folder = build_rows(RowSources{"p/", kBucket, folders, objects, jobs});
  // With the folder the rows are .., the upload, p/d/ and p/b; only the folder and the object give
  // keys.
  EXPECT_EQ(selected_object_keys(with_folder, {0, 1, 2, 3}), (std::vector<std::string>{"p/d/", "p/b"}));
}

// reconcile_rename_row keeps a row id that is still shown, falls back to the key when that key is
// listed, and gives nothing when neither is there.
TEST(RowRename, FollowsTheRowOrItsKeyOrEnds) {
  ObjectEntries objects{object("a.txt")};
  const auto rows = build_rows(RowSources{"", kBucket, {}, objects, {}});
  EXPECT_EQ(reconcile_rename_row(rows, "a.txt", "a.txt"), "a.txt");
  EXPECT_EQ(reconcile_rename_row(rows, "upload:gone", "a.txt"), "a.txt");
  EXPECT_EQ(reconcile_rename_row(rows, "upload:gone", "b.txt"), std::nullopt);
}

// Surrounding spaces are allowed and so is a leading + or -, but a sign alone, an inner space,
// hex, a decimal point or a value outside int64 gives the default 99; the int64 limits themselves
// are read exactly.
TEST(ReadInputNumber, SignedDecimalOrTheDefault) {
  struct Case {
    const char* text;
    std::int64_t expected;
  };
  const Case cases[] = {
      {" 42 ", 42},
      {"-7", -7},
      {"+5", 5},
      {"", 99},
      {"+", 99},
      {"-", 99},
      {"4 2", 99},
      {"0x10", 99},
      {"12345678901234567890", 99},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 99},
      {"1.5", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(read_input_number(c.text, 99), c.expected) << c.text;
}

// The row holds a shared copy of the job, not a reference into the transfer list.
BrowserRow pending(const TransferJob& job) { return BrowserRow{BrowserRow::PendingUpload{std::make_shared<const TransferJob>(job)}}; }

// Separators print as "-". For a pending row the first item's argument is where its result lives:
// a folder upload gives dest plus title plus "/", a file upload its final_key or "" while it has
// none, a finished folder rename its target with "/" added. A running upload and the parent row
// have no menu.
TEST(BrowserMenus, ItemsByRowKind) {
  auto commands = [](const std::vector<MenuItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.separator() ? "-" : i.command.cmd + "(" + i.command.arg + ")");
    return out;
  };
  EXPECT_EQ(commands(folder_menu_items("a/")),
            (std::vector<std::string>{"open_prefix(a/)", "copy_key(a/)", "-", "favorite_dir(a/)", "-", "rename_move()",
                                      "delete()"}));
  EXPECT_EQ(commands(object_menu_items("k")), (std::vector<std::string>{"open_object(k)", "download()", "-",
                                                                       "copy_key(k)", "copy_url()", "-",
                                                                       "rename_move()", "delete()"}));
  EXPECT_EQ(commands(background_menu_items()), (std::vector<std::string>{"refresh()", "upload()", "new_folder()"}));

  TransferJob folder_upload = upload("photos", "a/", TransferStatus::Done, 1, UploadConflictPolicy::Ask, true);
  EXPECT_EQ(row_menu_items(pending(folder_upload))->front().command.arg, "a/photos/");
  TransferJob file_upload = upload("f", "a/", TransferStatus::Done, 1);
  EXPECT_EQ(row_menu_items(pending(file_upload))->front().command.arg, "");
  file_upload.final_key = "a/f-1";
  EXPECT_EQ(row_menu_items(pending(file_upload))->front().command.arg, "a/f-1");
  TransferJob folder_move = rename("a/d/", "a/e", 1, true);
  folder_move.status = TransferStatus::Done;
  EXPECT_EQ(row_menu_items(pending(folder_move))->front().command.arg, "a/e/");
  EXPECT_FALSE(row_menu_items(pending(upload("r", "", TransferStatus::Running, 1))));
  EXPECT_FALSE(row_menu_items(BrowserRow{BrowserRow::Parent{}}));
}

}  // namespace
}  // namespace ostrel
