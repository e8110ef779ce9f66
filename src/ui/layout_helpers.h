#pragma once
// Small builders the settings window's pages share: captions, rows, pages, sized boxes.
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <initializer_list>
#include <string>

namespace korvane::ui::layout {

inline QString Q(const std::string& text) { return QString::fromStdString(text); }
inline QString Q(const char* text) { return QString::fromUtf8(text); }

inline QWidget* Page(QTabWidget* pages, const char* title, QLayout* layout) {
    auto* page = new QWidget;
    page->setLayout(layout);
    pages->addTab(page, Q(title));
    return page;
}

inline QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    for (QWidget* widget : widgets) row->addWidget(widget);
    row->addStretch();
    return row;
}

inline QLabel* Text(const char* caption) { return new QLabel(Q(caption)); }

// A list or text box shows this many lines and no more, so that it does not set the window's
// height (the window takes the size its pages ask for).
template <typename Box>
Box* Rows(Box* box, int rows, int rowHeight = 0) {
    const int height = rowHeight > 0 ? rowHeight : box->fontMetrics().lineSpacing();
    box->setMaximumHeight(rows * height + 2 * box->frameWidth() + 8);
    return box;
}

}  // namespace korvane::ui::layout
