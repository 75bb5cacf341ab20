// The metadata sheet: rows from the object's head, what Save hands on, row
// removal, and a long list that scrolls while Save stays in view.

#include "app/views/sheets/metadata_sheet.h"

#include <QScrollBar>

#include "tests/gui/sheets/sheet_fixture.h"

namespace ostrel::testing {
namespace {

// Drives the metadata sheet for b.txt through the SheetsTest window: open_for builds an ObjectHead
// with the given pairs and shows the sheet, and the tests then edit rows, click buttons and read
// what Save sent. The constructor replaces the service's metadata update handler, so each save
// appends its ObjectMetadata to written and succeeds, and tests compare written with the pairs
// they expect. A height argument sizes the window, which MetadataLongListTest lowers to make the
// list scroll.
class MetadataSheetTest : public SheetsTest {
 protected:
  explicit MetadataSheetTest(int height = 800) : SheetsTest(height) {
    service->update_metadata_with_headers_handler = [this](std::string_view, const ObjectMetadata& metadata,
                                                           const std::optional<std::string>&, const HeaderList&) {
      written.push_back(metadata);
      return StorageResult<void>{};
    };
  }
  // The sheet for b.txt with `pairs` as its user metadata.
  void open_for(std::vector<std::pair<std::string, std::string>> pairs) {
    state->select_keys({"b.txt"});
    ObjectHead head;
    head.entry = object("b.txt");
    for (auto& [k, v] : pairs) head.metadata[k] = v;
    state->show_metadata_sheet(bucket_id, head);
    settle();
    ASSERT_NE(sheet<MetadataSheet>(), nullptr);
  }
  MetadataSheet* meta() const { return sheet<MetadataSheet>(); }
  QString key_at(std::size_t i) const { return meta()->rows().at(i).key->text(); }
  void save() {
    click(in_sheet("save"));
    settle();
  }
  std::vector<ObjectMetadata> written;
};

TEST_F(MetadataSheetTest, OpensWithOneRowPerPairInKeyOrderAndNoFocus) {
  // zeta is given first but alpha comes first, so rows follow key order.
  open_for({{"zeta", "1"}, {"alpha", "2"}});
  ASSERT_EQ(meta()->rows().size(), 2u);
  EXPECT_EQ(key_at(0), "alpha");
  EXPECT_EQ(meta()->rows()[0].value->text(), "2");
  EXPECT_EQ(key_at(1), "zeta");
  EXPECT_EQ(meta()->rows()[0].key->line_edit()->placeholderText(), "Key");
  EXPECT_EQ(meta()->rows()[0].value->line_edit()->placeholderText(), "Value");
  EXPECT_EQ(in_sheet<QLabel>("sheet-title")->text(), "Edit Metadata");
  QWidget* focused = QApplication::focusWidget();
  // No widget inside the sheet may hold focus right after opening.
  EXPECT_FALSE(focused && window->sheet_view()->isAncestorOf(focused));
}

TEST_F(MetadataSheetTest, WithoutMetadataSaveSendsAnEmptyList) {
  open_for({});
  EXPECT_TRUE(meta()->rows().empty());
  EXPECT_TRUE(shown_in_card(in_sheet("add-meta")));
  save();
  EXPECT_FALSE(state->active_sheet.has_value());
  ASSERT_EQ(written.size(), 1u);
  // Save with no rows still calls the service once, with an empty list, and closes the sheet.
  EXPECT_TRUE(written[0].empty());
}

TEST_F(MetadataSheetTest, SaveDropsOnlyWhollyEmptyRowsAndPassesValuesAsTyped) {
  open_for({{"kept", "v"}});
  click(in_sheet("add-meta"));  // stays empty: dropped
  click(in_sheet("add-meta"));
  click(in_sheet("add-meta"));
  settle();
  ASSERT_EQ(meta()->rows().size(), 4u);
  meta()->rows()[2].value->line_edit()->setText("orphan value");  // no key: AppState drops it
  meta()->rows()[3].key->line_edit()->setText("spaced");
  // Leading and trailing spaces in a value reach the service unchanged.
  meta()->rows()[3].value->line_edit()->setText("  padded  ");
  save();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], (ObjectMetadata{{"kept", "v"}, {"spaced", "  padded  "}}));
}

TEST_F(MetadataSheetTest, RemovingTheFirstOfThreeMovesTheOthersUpWithTheirText) {
  open_for({{"a", "1"}, {"b", "2"}, {"c", "3"}});
  meta()->rows()[2].value->line_edit()->setText("typed");
  // Deleting row 0 shifts the others up, and the value typed into row 2 moves with its row to
  // index 1.
  click(in_sheet("del-meta-0"));
  settle();
  ASSERT_EQ(meta()->rows().size(), 2u);
  EXPECT_EQ(key_at(0), "b");
  EXPECT_EQ(key_at(1), "c");
  EXPECT_EQ(meta()->rows()[1].value->text(), "typed");
  // Delete buttons are renumbered after the removal, so their ids now run 0 to 1.
  EXPECT_NE(in_sheet("del-meta-1"), nullptr);
  EXPECT_EQ(in_sheet("del-meta-2"), nullptr);
  meta()->remove_row(5);  // out of range: nothing
  EXPECT_EQ(meta()->rows().size(), 2u);
  save();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_EQ(written[0], (ObjectMetadata{{"b", "2"}, {"c", "typed"}}));
}

TEST_F(MetadataSheetTest, BelowTheLimitTheCardGrowsWithItsRows) {
  open_for({{"a", "1"}});
  const int before = card()->height();
  click(in_sheet("add-meta"));
  settle();
  // Below the height limit the card itself grows, and the list has nothing to scroll.
  EXPECT_GT(card()->height(), before);
  EXPECT_EQ(meta()->scroll_area()->verticalScrollBar()->maximum(), 0);
}

// The smallest window: the card stops at 600 px.
class MetadataLongListTest : public MetadataSheetTest {
 protected:
  MetadataLongListTest() : MetadataSheetTest(640) {}
};

TEST_F(MetadataLongListTest, FortyRowsScrollWhileTitleHintAddAndSaveStayInView) {
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; i < 40; ++i) pairs.emplace_back("key-" + std::to_string(100 + i), "value");
  open_for(pairs);
  // With 40 rows the card is capped, while the title, hint and buttons outside the scroll area
  // stay shown.
  EXPECT_LE(card()->height(), 600);
  for (const char* id : {"sheet-title", "meta-hint", "add-meta", "save", "cancel"})
    EXPECT_TRUE(shown_in_card(in_sheet(id))) << id;
  EXPECT_GT(meta()->scroll_area()->verticalScrollBar()->maximum(), 0);

  // A new row is scrolled into view, without the focus.
  click(in_sheet("add-meta"));
  settle();
  ASSERT_EQ(meta()->rows().size(), 41u);
  QWidget* added = meta()->rows().back().row;
  QWidget* viewport = meta()->scroll_area()->viewport();
  // The new row's rect in viewport coordinates must lie wholly inside the viewport.
  const QRect in_viewport(added->mapTo(viewport, QPoint(0, 0)), added->size());
  EXPECT_TRUE(viewport->rect().contains(in_viewport));
  EXPECT_FALSE(meta()->rows().back().key->line_edit()->hasFocus());
  EXPECT_TRUE(shown_in_card(in_sheet("save")));

  click(in_sheet("save"));
  settle();
  ASSERT_EQ(written.size(), 1u);
  // The added row is still empty, so Save drops it and sends the 40 original pairs.
  EXPECT_EQ(written[0].size(), 40u);
}

}  // namespace
}  // namespace ostrel::testing
