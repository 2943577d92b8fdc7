/*
 * Builds the widgets of an item's information panel: five foldable sections stacked in a
 * KSGArrayView above an error line, with a grid of nine check boxes that translates to and from
 * permission bits. The constructor creates every section but puts none in the stack; addSections
 * then adds the wanted ones, open or folded as the user defaults say, and hides the rest.
 * saveSections writes the folding back for the added sections only. Whether a section counts as
 * open is read from its height, so the header height of 20 is shared by several places that must
 * change together.
 */
#include "infoform.h"

#include "base/userdefaults.h"
#include "panels/extensions.h"
#include "panels/ui/colormenu.h"
#include "panels/ui/ksgarrayview.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace pf {

namespace {

// Pairs the user defaults key that remembers a section's open state with the state used while
// nothing is stored. The table is indexed directly by the Section value, so a new section needs
// its entry at the matching place.
struct SectionInfo {
    const char *key;
    bool shownWhenMissing;
};
// In the order of InfoForm::Section.
constexpr SectionInfo kSections[] = {
    {"ShowGeneralInfo", true},      {"ShowColorInfo", true},     {"ShowPreviewInfo", false},
    {"ShowPermissionsInfo", false}, {"ShowSpotlightInfo", false},
};

QLabel *valueLabel(const QString &name, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setObjectName(name);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A section: its content is shown only while the section is open, so that
// a collapsed section is its header alone.
class SectionView : public QWidget {
public:
    using QWidget::QWidget;
    void setContent(QWidget *content) { m_content = content; }

protected:
    // Ties the content's visibility to the height: at 20, the header's fixed height, it is hidden,
    // and from 21 on it shows. isSectionShown uses the same limit.
    void resizeEvent(QResizeEvent *e) override
    {
        QWidget::resizeEvent(e);
        if (m_content)
            m_content->setVisible(height() > 20);
    }

private:
    QWidget *m_content = nullptr;
};

} // namespace

// ---- PermissionBoxes ---------------------------------------------------------

PermissionBoxes::PermissionBoxes(QWidget *parent) : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    OWNER = new QComboBox(this);
    OWNER->setObjectName(QStringLiteral("OWNER"));
    GROUP = new QComboBox(this);
    GROUP->setObjectName(QStringLiteral("GROUP"));
    // Both lists start disabled, and setBoxesEnabled doesn't change that: it reaches only the nine
    // check boxes.
    for (QComboBox *c : {OWNER, GROUP}) {
        c->setEnabled(false);
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        c->setMaxVisibleItems(20);
    }
    Lock = new QLabel(this);
    Lock->setObjectName(QStringLiteral("Lock"));
    Lock->setPixmap(QIcon::fromTheme(QStringLiteral("changes-prevent"),
                                     QIcon::fromTheme(QStringLiteral("system-lock-screen")))
                        .pixmap(16, 16));
    Lock->setToolTip(tr("You can't change these permissions."));

    grid->addWidget(new QLabel(tr("Owner:"), this), 0, 0);
    grid->addWidget(OWNER, 0, 1, 1, 3);
    grid->addWidget(Lock, 0, 4, Qt::AlignRight);
    grid->addWidget(new QLabel(tr("Group:"), this), 1, 0);
    grid->addWidget(GROUP, 1, 1, 1, 3);

    // Row by row, three to a class, so a box's index is row * 3 + column: the group row (1) and
    // the execute column (2) give 5, "eg". mode() and setMode() pair index i with kBits[i], so
    // both arrays have to keep this order.
    static const char *const names[] = {"ro", "wo", "eo", "rg", "wg", "eg", "rw", "ww", "ew"};
    const QString heads[] = {tr("Read"), tr("Write"), tr("Execute")};
    const QString rows[] = {tr("Owner"), tr("Group"), tr("Others")};
    for (int c = 0; c < 3; ++c)
        grid->addWidget(new QLabel(heads[c], this), 2, c + 1, Qt::AlignHCenter);
    for (int r = 0; r < 3; ++r) {
        grid->addWidget(new QLabel(rows[r], this), r + 3, 0);
        for (int c = 0; c < 3; ++c) {
            auto *b = new QCheckBox(this);
            b->setObjectName(QLatin1String(names[r * 3 + c]));
            b->setEnabled(false);
            grid->addWidget(b, r + 3, c + 1, Qt::AlignHCenter);
            // clicked comes from the user's action and not from setChecked, so filling the boxes
            // through setMode or setFromRightsText doesn't report a change.
            connect(b, &QCheckBox::clicked, this, &PermissionBoxes::modeClicked);
            m_boxes[size_t(r * 3 + c)] = b;
        }
    }
    ApplyToEnclosedButton = new QPushButton(tr("Apply to enclosed items..."), this);
    ApplyToEnclosedButton->setObjectName(QStringLiteral("ApplyToEnclosedButton"));
    ApplyToEnclosedButton->setEnabled(false);
    grid->addWidget(ApplyToEnclosedButton, 6, 0, 1, 5, Qt::AlignLeft);
}

// Gathers only the bits listed in kBits. Anything else that was in the value given to setMode is
// not kept, so a caller that needs such bits must add them again itself.
mode_t PermissionBoxes::mode() const
{
    mode_t m = 0;
    for (size_t i = 0; i < 9; ++i)
        if (m_boxes[i]->isChecked())
            m |= kBits[i];
    return m;
}

void PermissionBoxes::setMode(mode_t mode)
{
    for (size_t i = 0; i < 9; ++i)
        m_boxes[i]->setChecked((mode & kBits[i]) != 0);
}

// Reads the last nine characters, whatever stands before them: in "drwxr-xr-x" (ten characters)
// the first box looks at position 1, past the type letter. A box is checked only by its own letter
// at its own place. With a shorter text the leading positions are negative and those boxes are
// cleared; an empty text clears all nine.
void PermissionBoxes::setFromRightsText(const QString &rights)
{
    static const char letters[] = {'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};
    for (size_t i = 0; i < 9; ++i) {
        const qsizetype pos = rights.size() - 9 + qsizetype(i);
        m_boxes[i]->setChecked(pos >= 0 && rights.at(pos) == QLatin1Char(letters[i]));
    }
}

// Writes the three octal digits as a decimal number for display: mode 0755 gives 7 * 100 + 5 * 10
// + 5 = 755. The result is not a mode_t and must not be passed to setMode.
int PermissionBoxes::permissionNumber() const
{
    const mode_t m = mode();
    return int((m >> 6) & 7) * 100 + int((m >> 3) & 7) * 10 + int(m & 7);
}

void PermissionBoxes::setBoxesEnabled(bool on)
{
    for (QCheckBox *b : m_boxes)
        b->setEnabled(on);
}

// ---- InfoForm ---------------------------------------------------------------------

InfoForm::InfoForm(QWidget *parent) : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // General.
    auto *general = new QWidget;
    auto *gl = new QGridLayout(general);
    FileIcon = new QLabel(general);
    FileIcon->setObjectName(QStringLiteral("FileIcon"));
    FileIcon->setFixedSize(48, 48);
    FileIcon->setAlignment(Qt::AlignCenter);
    NameField = new QLineEdit(general);
    NameField->setObjectName(QStringLiteral("NameField"));
    gl->addWidget(FileIcon, 0, 0, 2, 1, Qt::AlignTop);
    gl->addWidget(NameField, 0, 1);
    auto *form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    KindField = valueLabel(QStringLiteral("KindField"), general);
    SizeField = valueLabel(QStringLiteral("SizeField"), general);
    FilePath = valueLabel(QStringLiteral("FilePath"), general);
    FilePath->setWordWrap(true);
    FilePath->setMaximumWidth(320);
    CreatedField = valueLabel(QStringLiteral("CreatedField"), general);
    ModifiedField = valueLabel(QStringLiteral("ModifiedField"), general);
    form->addRow(tr("Kind:"), KindField);
    form->addRow(tr("Size:"), SizeField);
    form->addRow(tr("Where:"), FilePath);
    form->addRow(tr("Created:"), CreatedField);
    form->addRow(tr("Modified:"), ModifiedField);
    gl->addLayout(form, 1, 1);
    auto *buttons = new QHBoxLayout;
    Locked = new QCheckBox(tr("Locked"), general);
    Locked->setObjectName(QStringLiteral("Locked"));
    Locked->setEnabled(false);
    Change = new QPushButton(tr("Change"), general);
    Change->setObjectName(QStringLiteral("Change"));
    buttons->addWidget(Locked);
    buttons->addStretch();
    buttons->addWidget(Change);
    gl->addLayout(buttons, 2, 1);

    // Colour.
    auto *color = new QWidget;
    auto *cl = new QHBoxLayout(color);
    ColorPopUp = new QPushButton(color);
    ColorPopUp->setObjectName(QStringLiteral("ColorPopUp"));
    colorMenu = new ColorMenu([](int) {}, ColorPopUp); // the form acts on its own signal
    colorMenu->setTitle(QStringLiteral("ColorMenu1"));
    // The index is the action's place in the menu, separators included, and is the same number
    // that selectLabelIndex takes and labelChosen carries.
    const QList<QAction *> items = colorMenu->actions();
    for (int i = 0; i < items.size(); ++i)
        connect(items[i], &QAction::triggered, this, [this, i] {
            // Selects before emitting, so that a listener already finds the new label in the form.
            // Calling selectLabelIndex from code emits nothing.
            selectLabelIndex(i);
            Q_EMIT labelChosen(i);
        });
    ColorPopUp->setMenu(colorMenu);
    cl->addWidget(new QLabel(tr("Color label:"), color));
    cl->addWidget(ColorPopUp);
    cl->addStretch();
    selectLabelIndex(0);

    // Preview.
    auto *preview = new QWidget;
    auto *pl = new QHBoxLayout(preview);
    ViewContainer = new QWidget(preview);
    ViewContainer->setObjectName(QStringLiteral("ViewContainer"));
    ViewContainer->setFixedSize(128, 128);
    m_previewLayout = new QVBoxLayout(ViewContainer);
    m_previewLayout->setContentsMargins(0, 0, 0, 0);
    pl->addStretch();
    pl->addWidget(ViewContainer);
    pl->addStretch();

    // Owner and permissions.
    permissions = new PermissionBoxes;

    // Comment.
    auto *spot = new QWidget;
    auto *sl = new QVBoxLayout(spot);
    SpotlightField = new QLineEdit(spot);
    SpotlightField->setObjectName(QStringLiteral("SpotlightField"));
    sl->addWidget(SpotlightField);

    // The content widgets were made without a parent; adding them to a section's layout gives them
    // one, and from then on the section owns them.
    GeneralView = makeSection(QStringLiteral("GeneralView"), tr("General"), general);
    ColorView = makeSection(QStringLiteral("ColorView"), tr("Color Label"), color);
    PreviewView = makeSection(QStringLiteral("PreviewView"), tr("Preview"), preview);
    OwnerView = makeSection(QStringLiteral("OwnerView"), tr("Ownership & Permissions"), permissions);
    SpotlightView = makeSection(QStringLiteral("SpotlightView"), tr("Comments"), spot);

    ArrayView = new KSGArrayView(this);
    ArrayView->setObjectName(QStringLiteral("ArrayView"));
    outer->addWidget(ArrayView);

    // The error line.
    auto *err = new QHBoxLayout;
    err->setContentsMargins(8, 4, 8, 4);
    Icon = new QLabel(this);
    Icon->setObjectName(QStringLiteral("Icon"));
    Icon->setFixedSize(16, 16);
    Icon->setAlignment(Qt::AlignTop);
    ErrorText = new QLabel(this);
    ErrorText->setObjectName(QStringLiteral("ErrorText"));
    ErrorText->setWordWrap(true);
    err->addWidget(Icon, 0, Qt::AlignTop);
    err->addWidget(ErrorText, 1);
    outer->addLayout(err);
    // Takes up spare height at the bottom, so the sections and the error line stay together at the
    // top when the window is taller than they need.
    outer->addStretch();
}

// Wraps the content in a header row with a triangle and a title. The button's toggled signal only
// turns the arrow here; the tag property marks the button as the triangle for KSGArrayView.
QWidget *InfoForm::makeSection(const QString &name, const QString &title, QWidget *content)
{
    auto *view = new SectionView(this);
    view->setObjectName(name);
    auto *v = new QVBoxLayout(view);
    v->setContentsMargins(4, 0, 4, 6);
    v->setSpacing(0);
    // The header is exactly the collapsed height, so a collapsed section
    // shows its triangle and title whole; the content may shrink to nothing.
    auto *headerRow = new QWidget(view);
    headerRow->setFixedHeight(20);
    auto *header = new QHBoxLayout(headerRow);
    header->setContentsMargins(0, 0, 0, 0);
    auto *triangle = new QToolButton(headerRow);
    triangle->setProperty("tag", KSGArrayView::TriangleTag);
    triangle->setAutoRaise(true);
    triangle->setFixedSize(16, 16);
    triangle->setCheckable(true);
    auto arrow = [triangle](bool open) { triangle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow); };
    connect(triangle, &QToolButton::toggled, view, arrow);
    // Sets the first arrow by hand, since toggled fires only on a change and the button starts
    // unchecked.
    arrow(false);
    // The title is shown as rich text, so it is escaped first: the "&" in "Ownership &
    // Permissions" would otherwise be read as markup.
    auto *label = new QLabel(QStringLiteral("<b>%1</b>").arg(title.toHtmlEscaped()), headerRow);
    header->addWidget(triangle);
    header->addWidget(label);
    header->addStretch();
    v->addWidget(headerRow);
    v->addWidget(content);
    view->setContent(content);
    view->adjustSize();
    // Gives the section its natural, unfolded size before addSections hands it to ArrayView.
    view->resize(view->sizeHint());
    return view;
}

QWidget *InfoForm::sectionView(Section s) const
{
    switch (s) {
    case General: return GeneralView;
    case Color: return ColorView;
    case Preview: return PreviewView;
    case Owner: return OwnerView;
    case Spotlight: return SpotlightView;
    }
    return nullptr;
}

// Records each section in m_added, which saveSections later walks. Nothing filters duplicates, so
// name each section once.
void InfoForm::addSections(const QList<Section> &sections)
{
    const UserDefaults &d = UserDefaults::standard();
    for (Section s : sections) {
        const SectionInfo &info = kSections[s];
        m_added << s;
        ArrayView->addView(sectionView(s), d.boolForKey(QLatin1String(info.key), info.shownWhenMissing));
    }
    // Sections not used stay out of sight.
    for (Section s : {General, Color, Preview, Owner, Spotlight})
        if (!m_added.contains(s))
            sectionView(s)->hide();
}

// A folded section is as high as its header, 20, so only a greater height means open.
bool InfoForm::isSectionShown(Section s) const { return ArrayView->currentHeight(sectionView(s)) > 20; }

// Leaves the stored state of sections this form never added as it was, so a form with fewer
// sections doesn't overwrite what another one saved.
void InfoForm::saveSections() const
{
    UserDefaults &d = UserDefaults::standard();
    for (Section s : m_added)
        d.setBool(QLatin1String(kSections[s].key), isSectionShown(s));
}

// An empty text clears the line: the label is emptied and the icon is replaced by a null pixmap.
void InfoForm::generateError(const QString &text)
{
    ErrorText->setText(text);
    // The caution icon: the theme's warning sign, else the style's.
    const QIcon caution = QIcon::fromTheme(QStringLiteral("dialog-warning"), style()->standardIcon(QStyle::SP_MessageBoxWarning));
    Icon->setPixmap(text.isEmpty() ? QPixmap() : caution.pixmap(16, 16));
}

QString InfoForm::errorText() const { return ErrorText->text(); }

// Works out the position from the window's present size, so the window should have its final size
// first. With a host of 1200 by 800 at (0, 0) and a window of 300 by 400, x is 600 - 150 = 450 and
// y is 400 - 200 - 200 = 0; the clamp then moves y down by the room kept for the title bar. An
// invalid host leaves the window where it is.
void InfoForm::placeOver(QWidget *window, const QRect &host)
{
    if (!host.isValid())
        return;
    // 200 points above the host's centre (y grows downward here), kept on
    // the screen: a tall panel never puts its title bar out of reach.
    QPoint at(host.x() + host.width() / 2 - window->width() / 2,
              host.y() + host.height() / 2 - window->height() / 2 - 200);
    // screenAt answers null when the host's centre lies on no screen; the position is then used
    // without limits.
    if (const QScreen *screen = QGuiApplication::screenAt(host.center())) {
        const QRect avail = screen->availableGeometry();
        // std::clamp needs its lower bound not to exceed the upper one. For a window wider than
        // the screen the plain upper bound would fall left of the edge, so std::max raises it and
        // the window sits at the left edge; the vertical clamp does the same with the top.
        at.setX(std::clamp(at.x(), avail.left(), std::max(avail.left(), avail.right() - window->width())));
        // Before its first showing the window's frame is not known yet:
        // leave room for a title bar above it.
        const int frameTop = window->isVisible() ? window->geometry().top() - window->frameGeometry().top()
                                                 : window->style()->pixelMetric(QStyle::PM_TitleBarHeight) + 8;
        const int top = avail.top() + frameTop;
        at.setY(std::clamp(at.y(), top, std::max(top, avail.bottom() - window->height())));
    }
    window->move(at);
}

// An index out of range or on a separator falls back to the first entry, so a stored or computed
// index may be passed unchecked. The menu must hold at least one action, as entry 0 is read
// without a further test.
void InfoForm::selectLabelIndex(int index)
{
    const QList<QAction *> items = colorMenu->actions();
    if (index < 0 || index >= items.size() || items[index]->isSeparator())
        index = 0;
    m_labelIndex = index;
    ColorPopUp->setText(items[index]->text());
    ColorPopUp->setIcon(items[index]->icon());
}

// Takes over the widget: adding it to the layout makes ViewContainer its parent, and the next call
// disposes of it. Null just empties the container. Pass a new widget each time, because the
// current one is scheduled for deletion even when it is given again.
void InfoForm::setPreview(QWidget *preview)
{
    if (m_preview)
        m_preview->deleteLater();
    m_preview = preview;
    if (preview)
        m_previewLayout->addWidget(preview);
}

} // namespace pf
