/*
 * Turns a layout file or string into a tree of controls in two passes: Build reads the XML into
 * Nodes, then BuildNode walks them and creates the controls, so a text that fails to parse makes
 * none. An Include element calls Build again one level deeper with the same parent, which places
 * its controls beside their siblings. Problems go through Report into messages_ and the log, and
 * the build carries on where it can. Both entry points reset messages_ and window_, so the results
 * of one build must be read before the next begins.
 */
#include "ui/toolkit/builder.h"

#include <QFile>
#include <QXmlStreamReader>

#include <memory>
#include <vector>

#include "ui/toolkit/controls.h"
#include "ui/toolkit/resources.h"

namespace tk {

ControlFactory& ControlFactory::Instance() {
    // Built at the first call, so registration from another file's static initialisers finds a
    // ready factory whatever the order of start-up.
    static ControlFactory factory;
    return factory;
}

void ControlFactory::RegistControl(const QString& className, Creator creator) {
    // A second registration under the same name replaces the first.
    creators_.insert(className, std::move(creator));
}

Control* ControlFactory::CreateControl(const QString& className) const {
    const auto it = creators_.constFind(className);
    return it != creators_.constEnd() ? (*it)() : nullptr;
}

Control* CreateBuiltinControl(const QString& tag) {
    using Kind = CContainerUI::Kind;
    // Several names share a class: Control is a plain canvas, and Item and ListLabelElement make
    // the same list element, while ListContainerElement differs from them by its constructor flag.
    static const QHash<QString, std::function<Control*()>> kBuiltins = {
        {"VBox", [] { return new CContainerUI(Kind::kVertical); }},
        {"HBox", [] { return new CContainerUI(Kind::kHorizontal); }},
        {"Canvas", [] { return new CContainerUI(Kind::kCanvas); }},
        {"Control", [] { return new CContainerUI(Kind::kCanvas); }},
        {"Tabs", [] { return new CTabLayoutUI; }},
        {"Label", [] { return new CLabelUI; }},
        {"Button", [] { return new CButtonUI; }},
        {"Option", [] { return new COptionUI; }},
        {"CheckBox", [] { return new CCheckBoxUI; }},
        {"Slider", [] { return new CSliderUI; }},
        {"Progress", [] { return new CProgressUI; }},
        {"Edit", [] { return new CEditUI; }},
        {"Combo", [] { return new CComboUI; }},
        {"List", [] { return new CListUI; }},
        {"Item", [] { return new CListElementUI(true); }},
        {"ListLabelElement", [] { return new CListElementUI(true); }},
        {"ListContainerElement", [] { return new CListElementUI(false); }},
    };
    const auto it = kBuiltins.constFind(tag);
    return it != kBuiltins.constEnd() ? (*it)() : nullptr;
}

// One XML element, kept until its controls are built. Children are held by pointer so that a
// node's address stays valid while its parent's vector grows; the stack in Build relies on that.
struct CDialogBuilder::Node {
    QString tag;
    QXmlStreamAttributes attributes;
    qint64 line = 0;
    std::vector<std::unique_ptr<Node>> children;
};

namespace {

// Stops a file that includes itself. The outer file has depth 0, so Include elements at depths 0
// to 15 are followed and one at depth 16 is reported and skipped.
constexpr int kMaxIncludeDepth = 16;
// More copies of one layout than any window holds controls: a count past it
// is cut to it, with a message, instead of building without end.
constexpr int kMaxIncludeCount = 256;

}  // namespace

void CDialogBuilder::Report(const QString& origin, qint64 line, const QString& text) {
    const QString message = QStringLiteral("%1:%2: %3").arg(origin).arg(line).arg(text);
    messages_ << message;
    qWarning("skin: %s", qPrintable(message));
}

Control* CDialogBuilder::Create(const QString& file, const BuilderCallback& callback,
                                Control* parent) {
    // The reset happens here and not in Build, which also runs for every include and would wipe
    // the messages gathered so far.
    messages_.clear();
    window_ = WindowInfo();
    const QString path =
        ResourceManager::Instance().ResolvePath(ResourceManager::Instance().ResolveResource(file));
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        Report(path, 0, QStringLiteral("cannot read the layout file"));
        return nullptr;
    }
    return Build(in.readAll(), path, callback, parent, 0);
}

Control* CDialogBuilder::CreateFromString(const QString& xml, const BuilderCallback& callback,
                                          Control* parent) {
    messages_.clear();
    window_ = WindowInfo();
    return Build(xml.toUtf8(), QStringLiteral("<string>"), callback, parent, 0);
}

Control* CDialogBuilder::Build(const QByteArray& data, const QString& origin,
                               const BuilderCallback& callback, Control* parent, int depth) {
    // Read the whole file first: a malformed file builds nothing.
    QXmlStreamReader xml(data);
    // A nameless root that collects the top-level elements. The back of the stack is the element
    // now open: for a VBox holding one Label the stack grows from 1 to 3 entries and shrinks back
    // to 1.
    Node document;
    std::vector<Node*> stack{&document};
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            auto node = std::make_unique<Node>();
            node->tag = xml.name().toString();
            node->attributes = xml.attributes();
            node->line = xml.lineNumber();
            Node* raw = node.get();
            stack.back()->children.push_back(std::move(node));
            stack.push_back(raw);
        } else if (xml.isEndElement()) {
            stack.pop_back();
        }
    }
    if (xml.hasError()) {
        Report(origin, xml.lineNumber(), QStringLiteral("malformed layout: ") + xml.errorString());
        return nullptr;
    }
    Control* first = nullptr;
    for (const auto& top : document.children) {
        if (top->tag == QLatin1String("Window")) {
            // Window attributes, then its controls.
            window_.found = true;
            for (const auto& a : top->attributes) {
                const QString name = a.name().toString();
                const QString value = a.value().toString();
                if (name == QLatin1String("size") || name == QLatin1String("mininfo")) {
                    const QStringList wh = value.split(',');
                    // "800,600" gives 800 by 600; a value without exactly two parts gives an
                    // invalid QSize.
                    const QSize size =
                        wh.size() == 2 ? QSize(wh[0].toInt(), wh[1].toInt()) : QSize();
                    (name == QLatin1String("size") ? window_.size : window_.minSize) = size;
                } else if (name == QLatin1String("caption")) {
                    window_.captionHeight = ParseInt(value).value_or(0);
                } else if (name == QLatin1String("title")) {
                    window_.title = value;
                } else {
                    Report(origin, top->line,
                           QStringLiteral("unknown Window attribute '%1'").arg(name));
                }
            }
            for (const auto& child : top->children) {
                // Window makes no control of its own, so its children go straight to the parent
                // given by the caller.
                Control* c = BuildNode(*child, origin, callback, parent, depth);
                first = first != nullptr ? first : c;
            }
        } else {
            Control* c = BuildNode(*top, origin, callback, parent, depth);
            first = first != nullptr ? first : c;
        }
    }
    // Only the outer file must yield a control; an included one may hold nothing but fonts.
    if (first == nullptr && depth == 0) {
        Report(origin, 0, QStringLiteral("the layout holds no control"));
    }
    return first;
}

Control* CDialogBuilder::BuildNode(const Node& node, const QString& origin,
                                   const BuilderCallback& callback, Control* parent, int depth) {
    const QXmlStreamAttributes& attrs = node.attributes;
    if (node.tag == QLatin1String("Font")) {
        ResourceManager::Instance().AddFont(
            attrs.value("id").toInt(), attrs.value("face").toString(), attrs.value("size").toInt(),
            ParseBool(attrs.value("bold").toString()),
            ParseBool(attrs.value("underline").toString()),
            ParseBool(attrs.value("italic").toString()));
        return nullptr;
    }
    if (node.tag == QLatin1String("Include")) {
        if (depth >= kMaxIncludeDepth) {
            Report(origin, node.line, QStringLiteral("includes nested too deeply"));
            return nullptr;
        }
        const QString source = attrs.value("source").toString();
        // A missing or unreadable count reads as 0 and becomes 1, as does a negative one.
        int count = std::max(1, attrs.value("count").toInt());
        if (count > kMaxIncludeCount) {
            Report(origin, node.line,
                   QStringLiteral("include count %1 cut to %2").arg(count).arg(kMaxIncludeCount));
            count = kMaxIncludeCount;
        }
        const QString path = ResourceManager::Instance().ResolvePath(
            ResourceManager::Instance().ResolveResource(source));
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly)) {
            Report(origin, node.line, QStringLiteral("cannot include '%1'").arg(source));
            return nullptr;
        }
        const QByteArray data = in.readAll();
        // An included file may have a Window element too. Putting the old value back after the
        // copies are built keeps the outer file's window data.
        const WindowInfo keep = window_;
        Control* first = nullptr;
        for (int i = 0; i < count; ++i) {
            Control* c = Build(data, path, callback, parent, depth + 1);
            first = first != nullptr ? first : c;
        }
        window_ = keep;
        return first;
    }

    // The toolkit's own names are tried first, so neither the callback nor the factory can replace
    // a built-in element.
    Control* control = CreateBuiltinControl(node.tag);
    if (control == nullptr && callback) {
        control = callback(node.tag);
    }
    if (control == nullptr) {
        control = ControlFactory::Instance().CreateControl(node.tag);
    }
    if (control == nullptr) {
        Report(origin, node.line, QStringLiteral("unknown element <%1> skipped").arg(node.tag));
        return nullptr;
    }
    // The order from here on matters: the class tag, the attributes, the children, DoInit, and
    // only then the parent. DoInit can rely on finished attributes and children, but not yet on a
    // parent.
    control->TagClass();
    for (const auto& a : attrs) {
        if (!control->SetAttribute(a.name().toString(), a.value().toString())) {
            Report(origin, node.line,
                   QStringLiteral("<%1>: unknown attribute '%2' ignored").arg(node.tag, a.name()));
        }
    }
    for (const auto& child : node.children) {
        // The result can be dropped, because the call adds the child to this control or reports
        // why it did not.
        BuildNode(*child, origin, callback, control, depth);
    }
    control->DoInit();
    // Without a parent nothing owns the control yet, and the caller takes it over.
    if (parent != nullptr && !parent->Add(control)) {
        Report(origin, node.line,
               QStringLiteral("<%1> cannot hold <%2>").arg(parent->GetClass(), node.tag));
        // Control and widget are one object, so deleting the widget destroys the control with it.
        delete control->GetWidget();
        return nullptr;
    }
    return control;
}

}  // namespace tk
