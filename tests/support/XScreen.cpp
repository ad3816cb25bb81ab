/*
 * Talks to an X server over one xcb connection, opened by the constructor and closed by the
 * destructor. Window queries walk the root window's direct children, asking the server about each
 * and waiting for its replies, while a grab reads the root window's pixels. Input goes out as
 * faked XTest events, flushed without waiting for an answer. Without a connection, queries return
 * empty values and input calls return false.
 */
#include "support/XScreen.h"

#include <xcb/xcb.h>
#include <xcb/xproto.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace mivo::test {

namespace {
// xcb allocates replies with malloc, so they must be released with free, not delete. A null reply
// is simply never freed.
template <class T>
std::unique_ptr<T, decltype(&std::free)> owned(T* p)
{
    return {p, &std::free};
}
} // namespace

XScreen::XScreen(const QString& display)
{
    int screenNumber = 0;
    connection_ = xcb_connect(display.toLocal8Bit().constData(), &screenNumber);
    // xcb_connect returns an object even on failure, which still has to be disconnected. The null
    // pointer left behind is what later calls test.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The display string may name a screen: ":5.1" gives screenNumber 1, so one step leads from
    // the first screen to the second.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    root_ = it.data->root;
    width_ = it.data->width_in_pixels;
    height_ = it.data->height_in_pixels;
}

XScreen::~XScreen()
{
    if (connection_)
        xcb_disconnect(connection_);
}

namespace {

QString titleOf(xcb_connection_t* c, xcb_window_t w)
{
    // The length is counted in 4-byte units, so 1024 reads at most 4096 bytes of the title.
    auto reply = owned(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
    if (!reply || xcb_get_property_value_length(reply.get()) <= 0)
        return {};
    // The property value has no terminating zero, so its length must be passed along.
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

} // namespace

std::vector<QString> XScreen::mappedWindowTitles() const
{
    std::vector<QString> titles;
    if (!connection_)
        return titles;
    auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return titles;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        auto attrs = owned(xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, children[i]), nullptr));
        // A window can vanish after the tree was read; its reply is then null and it is skipped.
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE)
            titles.push_back(titleOf(connection_, children[i]));
    }
    return titles;
}

QRect XScreen::windowRect(const QString& title) const
{
    if (!connection_)
        return {};
    auto tree = owned(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
    if (!tree)
        return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t w = children[i];
        auto attrs = owned(xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr));
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || titleOf(connection_, w) != title)
            continue;
        // Geometry positions are relative to the parent, so only the size is taken from here;
        // translating the window's own (0, 0) gives its place on the root. If either reply is
        // missing, the search goes on to the next match.
        auto geometry = owned(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, w), nullptr));
        auto at = owned(xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, w, root_, 0, 0), nullptr));
        if (geometry && at)
            return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
    return {};
}

QImage XScreen::grab() const
{
    if (!connection_)
        return {};
    auto reply = owned(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, std::uint16_t(width_), std::uint16_t(height_),
                      ~0u),
        nullptr));
    if (!reply || reply->depth != 24)
        return {};
    const int bytes = xcb_get_image_data_length(reply.get());
    // The copy below needs four bytes per pixel: an 800x600 screen must bring at least 1,920,000
    // bytes.
    if (bytes < width_ * height_ * 4)
        return {};
    QImage image(width_, height_, QImage::Format_RGB32);
    // One copy is enough because rows of 32-bit pixels have no padding between them.
    std::memcpy(image.bits(), xcb_get_image_data(reply.get()), std::size_t(width_) * height_ * 4);
    return image;
}

bool XScreen::movePointer(QPoint at)
{
    if (!connection_)
        return false;
    // For motion, a detail of 0 means absolute coordinates on the given root; 1 would mean
    // relative.
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, std::int16_t(at.x()),
                        std::int16_t(at.y()), 0);
    xcb_flush(connection_);
    return true;
}

bool XScreen::click(QPoint at)
{
    if (!movePointer(at))
        return false;
    // Button events take no position of their own and land where the pointer is, so the move must
    // come first.
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    return true;
}

bool XScreen::pressButton()
{
    if (!connection_)
        return false;
    xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    return true;
}

bool XScreen::releaseButton()
{
    if (!connection_)
        return false;
    xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(connection_);
    return true;
}

bool XScreen::pressKey(unsigned keysym)
{
    if (!connection_)
        return false;
    // The key code from the server's keyboard map: the first code whose symbols hold `keysym`.
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto map = owned(xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, xcb_keycode_t(first), std::uint8_t(count)), nullptr));
    if (!map)
        return false;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perCode = map->keysyms_per_keycode;
    // The symbols lie in rows of perCode, one row per key code. With first 8 and perCode 4, a
    // match at index 113 is code 28, column 1, so key 36 is sent.
    for (int code = 0; code < count; ++code)
        for (int k = 0; k < perCode; ++k)
            if (syms[code * perCode + k] == keysym) {
                const auto key = std::uint8_t(first + code);
                xcb_test_fake_input(connection_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(connection_, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_flush(connection_);
                return true;
            }
    return false;
}

} // namespace mivo::test
