/*
 * Holds the factory that makes the output cards and controls, with plain views as the fallback.
 */
#include "ui/outputs/OutputViews.h"

#include "ui/outputs/BasicOutputCard.h"

namespace mivo::ui {

namespace {
std::shared_ptr<OutputViewFactory>& installed()
{
    static std::shared_ptr<OutputViewFactory> factory;
    return factory;
}
} // namespace

QWidget* BasicOutputViews::makeCard(const OutputViewContext& context, QWidget* parent)
{
    return new BasicOutputCard(context, parent);
}

QWidget* BasicOutputViews::makeControl(OutputControl, const OutputViewContext&, QWidget*) { return nullptr; }

OutputViewFactory& OutputViews::factory()
{
    static BasicOutputViews basic;
    // Looked up on each call, so a factory installed later serves the next caller; the returned
    // reference lasts until another install replaces it.
    return installed() ? *installed() : basic;
}

void OutputViews::install(std::shared_ptr<OutputViewFactory> factory) { installed() = std::move(factory); }

} // namespace mivo::ui
