/*
 * Builds control trees from XML with CDialogBuilder and checks the controls, the messages the
 * builder collects and the lookup by name. A tree comes from a string or from a file, which may be
 * given by a resource id, and its root is attached to pm_ before pm_ can find anything in it.
 * Problems in the markup leave text in Messages(), and Create returns null for a file that yields
 * no control. The resource manager and the control factory are shared by the whole process, so
 * changes made there outlast a test unless it puts them back.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/toolkit/builder.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "ui_test_util.h"

namespace tk {
namespace {

class BuilderTest : public ::testing::Test {
  protected:
    // One test points the shared resource path at its own temporary folder. Setting it here and in
    // TearDown keeps later tests from using that folder, which is deleted with the fixture.
    void SetUp() override { ResourceManager::Instance().SetResourcePath(test::SkinDir()); }
    void TearDown() override { ResourceManager::Instance().SetResourcePath(test::SkinDir()); }

    // QFile does not create folders, so a name such as XML/main.xml needs its folder made first.
    // The file is flushed and closed when f leaves scope, before a builder reads it.
    void Write(const QString& name, const QString& text) {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }

    QTemporaryDir dir_;
    // Members are destroyed in reverse order, so pm_ goes before the host_ widget it points to.
    QWidget host_;
    PaintManager pm_{&host_};
};

// GetClass answers with the name given by whoever created the object, which tells a test whether
// the callback or the factory made it.
class PlainThing : public ControlWidget<QWidget> {
  public:
    explicit PlainThing(QString cls) : cls_(std::move(cls)) {}
    QString GetClass() const override { return cls_; }

  private:
    QString cls_;
};

TEST_F(BuilderTest, BuildsControlsWithTheirAttributes) {
    CDialogBuilder builder;
    Control* root = builder.CreateFromString(R"(
        <VBox name="root" bkcolor="#FF102030">
          <Button name="b" text="hello" tooltip="tip" userdata="42" enabled="false"/>
          <Option name="o" group="g" selected="true" bindtab="tabs" bindindex="1"/>
          <Slider name="s" min="5" max="9" value="7" thumbimage="common/key_normal.png" thumbsize="12,12"/>
          <Progress name="p" min="0" max="10" value="4"/>
          <Edit name="e" numberonly="true" minvalue="1" maxvalue="20" maxchar="3" text="99"/>
          <Combo name="c"><Item text="x" userdata="ux"/><Item text="y" userdata="uy" selected="true"/></Combo>
          <List name="l"><Item text="a" userdata="ua"/><ListContainerElement name="row"><Label name="cell"/></ListContainerElement></List>
          <Tabs name="tabs"><Label/><Label name="page2"/></Tabs>
          <Canvas name="canvas"><Label name="abs" pos="10,20,30,40" visible="false"/></Canvas>
        </VBox>)");
    ASSERT_NE(root, nullptr);
    // Unknown elements and attributes are reported here, so an empty list shows that the builder
    // knew the ones used above.
    EXPECT_TRUE(builder.Messages().isEmpty()) << builder.Messages().join('\n').toStdString();
    pm_.AttachDialog(root);

    auto* b = pm_.Find<CButtonUI>("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetText(), "hello");
    EXPECT_EQ(b->GetToolTip(), "tip");
    EXPECT_EQ(b->GetUserData(), "42");
    EXPECT_FALSE(b->IsEnabled());
    EXPECT_EQ(root->GetBkColor(), QColor(0x10, 0x20, 0x30));

    auto* o = pm_.Find<COptionUI>("o");
    ASSERT_NE(o, nullptr);
    EXPECT_TRUE(o->IsSelected());
    EXPECT_EQ(o->GetGroup(), "g");
    EXPECT_EQ(o->GetBindTabLayoutName(), "tabs");
    // The option stands before the Tabs element in the markup, so its target need not exist when
    // the option is read; the binding is held as a name and an index.
    EXPECT_EQ(o->GetBindTabIndex(), 1);

    auto* s = pm_.Find<CSliderUI>("s");
    EXPECT_EQ(s->GetMinValue(), 5);
    EXPECT_EQ(s->GetMaxValue(), 9);
    EXPECT_EQ(s->GetValue(), 7);
    EXPECT_EQ(s->GetThumbImage(), "common/key_normal.png");
    EXPECT_EQ(pm_.Find<CProgressUI>("p")->GetValue(), 4);

    auto* e = pm_.Find<CEditUI>("e");
    // The text 99 fits within maxchar, so it is maxvalue that brings the number down to 20.
    EXPECT_TRUE(e->IsNumberOnly());
    EXPECT_EQ(e->maxLength(), 3);
    EXPECT_EQ(e->GetNumber(), 20);  // limited to the range
    int from = -1;
    int to = -1;
    e->SetSel(1, 2);
    e->GetSel(from, to);
    EXPECT_EQ(from, 1);
    EXPECT_EQ(to, 2);

    auto* c = pm_.Find<CComboUI>("c");
    ASSERT_EQ(c->GetCount(), 2);
    EXPECT_EQ(c->GetCurSel(), 1);
    EXPECT_EQ(c->GetItemUserData(0), "ux");

    auto* l = pm_.Find<CListUI>("l");
    ASSERT_EQ(l->GetCount(), 2);
    EXPECT_EQ(l->GetItemAt(0)->GetUserData(), "ua");
    EXPECT_EQ(pm_.FindControl("cell")->GetWidget()->parentWidget(), l->GetItemAt(1));

    auto* abs = pm_.FindControl("abs");
    // The last two numbers of pos are a width and a height, not a right and bottom edge: the
    // control spans x from 10 to 39.
    EXPECT_EQ(abs->GetPos(), QRect(10, 20, 30, 40));
    EXPECT_FALSE(abs->IsVisible());
    // The selected option showed its bound page.
    EXPECT_EQ(pm_.Find<CTabLayoutUI>("tabs")->GetCurSel(), 1);
}

TEST_F(BuilderTest, UnknownElementsGoToTheCallbackThenTheFactory) {
    ControlFactory::Instance().RegistControl("CFactoryThingUI",
                                             [] { return new PlainThing("FactoryThing"); });
    // The callback knows this tag too, and the different class names show which of the two won.
    ControlFactory::Instance().RegistControl("Both", [] { return new PlainThing("FromFactory"); });
    QStringList asked;
    // The tag is recorded before the decision, so declined tags are listed as well. A null result
    // hands the element on to the factory; if that has no creator either, the element is reported
    // and dropped.
    const BuilderCallback callback = [&](const QString& tag) -> Control* {
        asked << tag;
        return tag == "Both" || tag == "CallbackThing" ? new PlainThing("FromCallback") : nullptr;
    };
    CDialogBuilder builder;
    Control* root = builder.CreateFromString(R"(
        <HBox>
          <Button name="known"/>
          <CallbackThing name="cb"/>
          <CFactoryThingUI name="fac"/>
          <Both name="both"/>
          <Nothing name="none"><Button name="inside"/></Nothing>
          <Label name="odd" colour="red"/>
        </HBox>)",
                                             callback);
    ASSERT_NE(root, nullptr);
    pm_.AttachDialog(root);
    // Toolkit elements never reach the callback; the rest do, in document order.
    EXPECT_EQ(asked, QStringList({"CallbackThing", "CFactoryThingUI", "Both", "Nothing"}));
    EXPECT_EQ(pm_.FindControl("cb")->GetClass(), "FromCallback");
    EXPECT_EQ(pm_.FindControl("fac")->GetClass(), "FactoryThing");
    EXPECT_EQ(pm_.FindControl("both")->GetClass(), "FromCallback");
    EXPECT_EQ(pm_.FindControl("none"), nullptr);
    EXPECT_EQ(pm_.FindControl("inside"), nullptr);  // the unknown element's subtree is skipped
    ASSERT_NE(pm_.FindControl("odd"), nullptr);     // an unknown attribute only is reported
    const QString messages = builder.Messages().join('\n');
    EXPECT_TRUE(messages.contains("<Nothing>")) << messages.toStdString();
    EXPECT_TRUE(messages.contains("'colour'")) << messages.toStdString();
    EXPECT_TRUE(messages.contains(":7:")) << messages.toStdString();  // line of <Nothing>
}

TEST_F(BuilderTest, BadFilesBuildNothingAndSayWhy) {
    Write("broken.xml", "<VBox>\n<Button name=\"a\">\n</VBox>\n");
    // Well-formed, but the Window has no child, so there is no control to return.
    Write("empty.xml", "<?xml version=\"1.0\"?><Window size=\"10,10\"/>");
    struct Case {
        QString file;
        QString says;
    };
    const Case cases[] = {
        {dir_.filePath("broken.xml"), "malformed"},
        {dir_.filePath("missing.xml"), "cannot read"},
        {dir_.filePath("empty.xml"), "no control"},
    };
    for (const Case& c : cases) {
        // A fresh builder for each file keeps the messages of one case out of the next.
        CDialogBuilder builder;
        EXPECT_EQ(builder.Create(c.file), nullptr) << c.file.toStdString();
        EXPECT_TRUE(builder.Messages().join('\n').contains(c.says))
            << builder.Messages().join('\n').toStdString();
    }
}

TEST_F(BuilderTest, IncludesResourceIdsAndWindowInfo) {
    ResourceManager& res = ResourceManager::Instance();
    // The path is set first because res.xml and the files it leads to are resolved against it.
    res.SetResourcePath(dir_.path());
    QDir(dir_.path()).mkpath("XML/Parts");
    Write("XML/Parts/row.xml", "<HBox name=\"row\"><Button name=\"cell\"/></HBox>");
    Write("XML/self.xml", "<VBox><Include source=\"XML\\self.xml\"/></VBox>");
    Write("res.xml", "<Res><Xml id=\"XML_MAIN\" path=\"XML/main.xml\"/></Res>");
    Write("XML/main.xml", R"(<Window size="800,572" caption="32" mininfo="400,300">
        <VBox name="main"><Include source="XML\Parts\row.xml" count="2"/><Include source="gone.xml"/></VBox>
        </Window>)");
    ASSERT_TRUE(res.LoadResource("res.xml"));
    CDialogBuilder builder;
    Control* root = builder.Create("XML_MAIN");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(builder.GetWindowInfo().size, QSize(800, 572));
    EXPECT_EQ(builder.GetWindowInfo().minSize, QSize(400, 300));
    EXPECT_EQ(builder.GetWindowInfo().captionHeight, 32);
    auto* main = static_cast<CContainerUI*>(root);
    // Two copies of row.xml count, and gone.xml adds only a message. The Window element supplies
    // the window info, while the VBox inside it is the root.
    ASSERT_EQ(main->GetCount(), 2);
    // Each copy has its own subtree: lookup by name inside a subtree finds that copy's cell.
    for (int i = 0; i < 2; ++i) {
        Control* cell = PaintManager::FindSubControlByName(main->GetItemAt(i), "cell");
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->GetWidget()->parentWidget(), main->GetItemAt(i)->GetWidget());
    }
    EXPECT_TRUE(builder.Messages().join('\n').contains("gone.xml"));
    // A file that includes itself stops with a message instead of recursing for ever.
    CDialogBuilder loop;
    EXPECT_NE(loop.Create("XML/self.xml"), nullptr);
    EXPECT_TRUE(loop.Messages().join('\n').contains("too deeply"));
    // This root was not attached to pm_, so the test deletes it; deleting the widget takes its
    // child widgets along.
    delete root->GetWidget();
    // An absurd count is cut, said, and built in bounded time and memory.
    CDialogBuilder many;
    // 2147483647 is the largest 32-bit int, so it still parses as a number and it is the limit of
    // 256 that stops it.
    Control* big = many.CreateFromString(
        R"(<VBox><Include source="XML\Parts\row.xml" count="2147483647"/></VBox>)");
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(static_cast<CContainerUI*>(big)->GetCount(), 256);
    EXPECT_TRUE(many.Messages().join('\n').contains("cut to 256"));
    delete big->GetWidget();
}

TEST_F(BuilderTest, LookupFindsByNameInWindowAndSubtree) {
    CDialogBuilder builder;
    Control* root = builder.CreateFromString(R"(
        <VBox><HBox name="left"><Label name="x" text="L"/></HBox>
              <HBox name="right"><Label name="x" text="R"/><Label name="only_right"/></HBox></VBox>)");
    pm_.AttachDialog(root);
    Control* left = pm_.FindControl("left");
    Control* right = pm_.FindControl("right");
    // Both rows hold a label named x: names need not be unique in a window, and the subtree passed
    // in decides which one is found.
    EXPECT_EQ(PaintManager::FindSubControlByName(left, "x")->GetText(), "L");
    EXPECT_EQ(PaintManager::FindSubControlByName(right, "x")->GetText(), "R");
    EXPECT_EQ(PaintManager::FindSubControlByName(left, "only_right"), nullptr);
    EXPECT_NE(pm_.FindControl("only_right"), nullptr);
    EXPECT_EQ(pm_.FindControl("absent"), nullptr);
    // The outer VBox has no name, and an empty search must not match it.
    EXPECT_EQ(pm_.FindControl(""), nullptr);
    EXPECT_EQ(pm_.Find<CButtonUI>("left"), nullptr);  // wrong type asked for
}

}  // namespace
}  // namespace tk
