// Builds control trees from layout files (see data/skin/README.md).
#pragma once

#include <QHash>
#include <QSize>
#include <QString>

#include <functional>

#include "ui/toolkit/control.h"

namespace tk {

// Creates a control for an element name the toolkit does not know, or returns nullptr.
using BuilderCallback = std::function<Control*(const QString& tag)>;

// Class name -> constructor of the program's own controls.
class ControlFactory {
  public:
    using Creator = std::function<Control*()>;
    static ControlFactory& Instance();
    void RegistControl(const QString& className, Creator creator);
    Control* CreateControl(const QString& className) const;

  private:
    QHash<QString, Creator> creators_;
};

// What the <Window> element of a layout says about its window.
struct WindowInfo {
    QSize size;
    QSize minSize;
    int captionHeight = 0;  // the top band that drags the window
    QString title;
    bool found = false;
};

class CDialogBuilder {
  public:
    // Builds a layout file (a resource id, a skin-relative name or an absolute path). Elements the
    // toolkit does not know go to the callback, then to the control factory. The first top-level
    // control is returned; with a parent every top-level control is added to it. Returns nullptr
    // (and logs where and why) for a missing or malformed file.
    Control* Create(const QString& file, const BuilderCallback& callback = {},
                    Control* parent = nullptr);
    Control* CreateFromString(const QString& xml, const BuilderCallback& callback = {},
                              Control* parent = nullptr);
    const WindowInfo& GetWindowInfo() const { return window_; }
    // The messages of the last build (unknown elements and attributes, bad files).
    const QStringList& Messages() const { return messages_; }

  private:
    struct Node;
    Control* Build(const QByteArray& data, const QString& origin, const BuilderCallback& callback,
                   Control* parent, int depth);
    Control* BuildNode(const Node& node, const QString& origin, const BuilderCallback& callback,
                       Control* parent, int depth);
    void Report(const QString& origin, qint64 line, const QString& text);

    WindowInfo window_;
    QStringList messages_;
};

// Creates one of the toolkit's own controls by element name, or returns nullptr.
Control* CreateBuiltinControl(const QString& tag);

}  // namespace tk
