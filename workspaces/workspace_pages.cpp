#include "workspaces/workspace_pages.h"

#include "app/omb_app.h"
#include "engine/notes/omb_formats.h"

namespace omb::workspaces {

void add_workspace_pages(app::OmbrixApp& app, const WorkspaceServices& services, const ImportServices& imports) {
    for (const PageSpec& s : page_specs()) {
        std::unique_ptr<WorkspacePage> page;
        if (s.kind == PageKind::consultation) page = std::make_unique<ConsultationPage>(app, services);
        else page = std::make_unique<WorkspacePage>(app, s.kind, services);
        WorkspacePage* p = page.get();
        p->import_audio = [&app, p, imports = with_engine(imports, services.engine)] { import_audio(app, *p, imports); };
        app.set_page(s.page_index, std::move(page));
    }
}

std::vector<std::string> catalogue_headings() {
    std::vector<std::string> out;
    for (const auto& id : engine::get_format_ids())
        for (const auto& h : engine::get_valid_headings(id)) out.push_back(h);
    return out;
}

}  // namespace omb::workspaces
