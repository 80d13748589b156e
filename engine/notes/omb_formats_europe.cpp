// The german, spanish, french and portuguese formats. Their prompt fragment is
// English (the language preamble decides the note's language); the example,
// the hints and the merge fragment are in the format's own language.
#include "engine/notes/omb_formats_records.h"

namespace omb::engine::detail {

JournalFormat make_german() {
    JournalFormat f;
    f.id = "german";
    f.name = "Deutsches Format";
    f.description = {
        {"en", "German clinical note: reason, complaints, findings, diagnosis, therapy"},
        {"de", "Deutsche Dokumentation: Anlass, Beschwerden, Befund, Diagnose, Therapie/Procedere"},
    };
    f.heading_chief = "Anlass";
    f.heading_subjective = "Aktuelle Beschwerden";
    f.heading_assessment = "Diagnose";
    f.heading_plan = "Therapie/Procedere";
    f.headings = {"Anlass", "Aktuelle Beschwerden", "Diagnose", "Therapie/Procedere"};
    f.sub_headings = {
        {"anamnese",
         {"Anamnese", "Vorerkrankungen", "Medikamente", "Allergien", "Sozialanamnese",
          "Familienanamnese"}},
        {"befund",
         {"Vitalzeichen", "Allgemeinzustand", "Kopf/Hals", "Herz", "Lunge", "Abdomen",
          "Neurologie", "Bewegungsapparat", "Haut", "Lokalstatus", "Psyche"}},
    };
    f.prompt_fragment = country_prompt_fragment(
        f, {"Write a clinical note in GERMAN medical format (Arztbrief).",
            "Rückenschmerzen, Hypertonie, Husten", "RR 130/80, HF 72, SpO2 98%"});
    f.example = R"~(── Anlass ──
Rückenschmerzen

── Aktuelle Beschwerden ──
45-jähriger Patient mit Schmerzen im unteren Rücken seit drei Wochen, Ausstrahlung ins rechte Bein. Verstärkung beim Vorbeugen und bei langem Sitzen. Ibuprofen bringt teilweise Linderung. Tätig als Lagerarbeiter.

── Lokalstatus ──
Druckschmerz paravertebral L4-L5. Lasègue rechts positiv bei 45°. Kraft beidseits 5/5, Sensibilität intakt.

── Diagnose ──
Lumbale Radikulopathie, V. a. Bandscheibenvorfall L4-L5.

── Therapie/Procedere ──
1. Naproxen 500 mg 1-0-1 für 2 Wochen
2. Überweisung zur Physiotherapie
3. MRT der LWS, falls keine Besserung nach 4 Wochen
4. Wiedervorstellung in 4 Wochen)~";
    f.referral_keywords = {"überweisung", "überweisen",  "röntgen",     "ultraschall",
                           "ct ",         "mrt ",        "mammografie", "physiotherapeut",
                           "facharzt",    "dermatologe", "orthopäde",   "kardiologe",
                           "neurologe",   "augenarzt",   "hno"};
    f.referral_hint = R"~(Eine Überweisung wird erwähnt — füge einen eigenen Abschnitt hinzu:
── Überweisung ──
Als Überweisungsschreiben: "Sehr geehrte Frau Kollegin, sehr geehrter Herr Kollege, [Alter]-jährige(r) [Patient/Patientin] mit [kurze Anamnese]... Fragestellung: [klinische Frage]. Vielen Dank für die Mitbeurteilung.")~";
    f.actions_hint = R"~(Extrahiere die Maßnahmen, die der Arzt AUSDRÜCKLICH anordnet. Füge hinzu:
── Maßnahmen ──
Eine Zeile pro Maßnahme (TYP: Detail):
LAB: Untersuchung (z. B. "LAB: Blutbild")
PRESCRIPTION: Wirkstoff Dosis (z. B. "PRESCRIPTION: Naproxen 500 mg")
REFERRAL: Ziel (z. B. "REFERRAL: Orthopädie")
APPOINTMENT: Art Zeitpunkt (z. B. "APPOINTMENT: Kontrolle in 4 Wochen")
NUR Maßnahmen, die der Arzt AUSDRÜCKLICH nennt.)~";
    f.merge_fragment =
        "Format: ── Überschrift ── (Anlass, Aktuelle Beschwerden, Befund, Diagnose, Therapie/Procedere)\n"
        "Überschriften ohne Inhalt weglassen.\n";
    fill_valid_headings(f, "Überweisung", "Maßnahmen", {"Therapie", "Procedere"});
    return f;
}

JournalFormat make_spanish() {
    JournalFormat f;
    f.id = "spanish";
    f.name = "Formato español";
    f.description = {
        {"en", "Spanish clinical note: reason for visit, present illness, diagnosis, plan"},
        {"es", "Historia clínica: motivo de consulta, enfermedad actual, exploración, diagnóstico, plan"},
    };
    f.heading_chief = "Motivo de consulta";
    f.heading_subjective = "Enfermedad actual";
    f.heading_assessment = "Diagnóstico";
    f.heading_plan = "Plan terapéutico";
    f.headings = {"Motivo de consulta", "Enfermedad actual", "Diagnóstico", "Plan terapéutico"};
    f.sub_headings = {
        {"antecedentes",
         {"Antecedentes personales", "Medicación", "Alergias", "Antecedentes familiares",
          "Hábitos"}},
        {"exploración",
         {"Constantes vitales", "Estado general", "Cabeza y cuello", "Corazón", "Pulmones",
          "Abdomen", "Neurológico", "Locomotor", "Piel", "Exploración local"}},
    };
    f.prompt_fragment = country_prompt_fragment(
        f, {"Write a clinical note in SPANISH medical format.", "Lumbalgia, Hipertensión, Tos",
            "TA 130/80, FC 72, SatO2 98%"});
    f.example = R"~(── Motivo de consulta ──
Lumbalgia

── Enfermedad actual ──
Varón de 45 años con dolor lumbar de tres semanas de evolución, irradiado a la pierna derecha. Empeora al flexionar el tronco y con la sedestación prolongada. Mejoría parcial con ibuprofeno. Trabaja como mozo de almacén.

── Exploración local ──
Dolor a la palpación paravertebral L4-L5. Lasègue positivo en el lado derecho a 45°. Fuerza 5/5 bilateral, sensibilidad conservada.

── Diagnóstico ──
Radiculopatía lumbar, sospecha de hernia discal L4-L5.

── Plan terapéutico ──
1. Naproxeno 500 mg cada 12 horas durante 2 semanas
2. Derivación a fisioterapia
3. Resonancia magnética lumbar si no mejora en 4 semanas
4. Revisión en 4 semanas)~";
    f.referral_keywords = {"derivación",   "derivar",        "radiografía",  "rayos x",
                           "ecografía",    "tomografía",     "resonancia",   "mamografía",
                           "fisioterapeuta", "especialista", "dermatólogo",  "ortopeda",
                           "cardiólogo",   "neurólogo",      "oftalmólogo"};
    f.referral_hint = R"~(Se menciona una derivación — añade una sección aparte:
── Derivación ──
Redáctala como carta de derivación: "Estimado/a colega: le remito a [varón/mujer] de [edad] años con [breve anamnesis]... Pregunta clínica: [pregunta clínica]. Gracias por su valoración.")~";
    f.actions_hint = R"~(Extrae las acciones que el médico indica EXPLÍCITAMENTE. Añade:
── Acciones ──
Una línea por acción (TIPO: detalle):
LAB: prueba (p. ej. "LAB: hemograma")
PRESCRIPTION: principio activo dosis (p. ej. "PRESCRIPTION: naproxeno 500 mg")
REFERRAL: destino (p. ej. "REFERRAL: traumatología")
APPOINTMENT: tipo plazo (p. ej. "APPOINTMENT: revisión en 4 semanas")
SOLO lo que el médico indica EXPLÍCITAMENTE.)~";
    f.merge_fragment =
        "Formato: ── Encabezado ── (Motivo de consulta, Enfermedad actual, Exploración, Diagnóstico, Plan terapéutico)\n"
        "Omite los encabezados sin contenido.\n";
    fill_valid_headings(f, "Derivación", "Acciones");
    return f;
}

JournalFormat make_french() {
    JournalFormat f;
    f.id = "french";
    f.name = "Format français";
    f.description = {
        {"en", "French clinical note: reason for visit, history, diagnosis, management"},
        {"fr", "Observation médicale : motif, histoire de la maladie, examen, diagnostic, conduite à tenir"},
    };
    f.heading_chief = "Motif de consultation";
    f.heading_subjective = "Histoire de la maladie";
    f.heading_assessment = "Diagnostic";
    f.heading_plan = "Conduite à tenir";
    f.headings = {"Motif de consultation", "Histoire de la maladie", "Diagnostic",
                  "Conduite à tenir"};
    f.sub_headings = {
        {"antécédents",
         {"Antécédents personnels", "Traitements en cours", "Allergies", "Antécédents familiaux",
          "Mode de vie"}},
        {"examen",
         {"Constantes", "État général", "Tête et cou", "Cœur", "Poumons", "Abdomen", "Neurologie",
          "Appareil locomoteur", "Peau", "Examen local"}},
    };
    f.prompt_fragment = country_prompt_fragment(
        f, {"Write a clinical note in FRENCH medical format.", "Lombalgie, Hypertension, Toux",
            "TA 130/80, FC 72, SpO2 98 %"});
    f.example = R"~(── Motif de consultation ──
Lombalgie

── Histoire de la maladie ──
Homme de 45 ans présentant des lombalgies depuis trois semaines, irradiant dans la jambe droite. Aggravation à l'antéflexion et en position assise prolongée. Soulagement partiel sous ibuprofène. Travaille comme magasinier.

── Examen local ──
Douleur à la palpation paravertébrale L4-L5. Lasègue positif à droite à 45°. Force 5/5 bilatérale, sensibilité conservée.

── Diagnostic ──
Radiculopathie lombaire, suspicion de hernie discale L4-L5.

── Conduite à tenir ──
1. Naproxène 500 mg matin et soir pendant 2 semaines
2. Prescription de séances de kinésithérapie
3. IRM lombaire en l'absence d'amélioration à 4 semaines
4. Revoir dans 4 semaines)~";
    f.referral_keywords = {"orientation",     "orienter",      "adresser",
                           "consultation spécialisée",        "radiographie",
                           "échographie",     "scanner",       "irm",
                           "mammographie",    "kinésithérapeute", "spécialiste",
                           "dermatologue",    "cardiologue",   "neurologue",
                           "ophtalmologue"};
    f.referral_hint = R"~(Une orientation est évoquée — ajoute une section distincte :
── Orientation ──
Rédige-la comme un courrier d'adressage : « Cher confrère, chère consœur, je vous adresse [un patient/une patiente] de [âge] ans présentant [bref historique]... Question : [question clinique]. Je vous remercie de votre avis. »)~";
    f.actions_hint = R"~(Extrais les actions que le médecin énonce EXPLICITEMENT. Ajoute :
── Actions ──
Une ligne par action (TYPE: détail) :
LAB: examen (p. ex. "LAB: NFS")
PRESCRIPTION: molécule dose (p. ex. "PRESCRIPTION: naproxène 500 mg")
REFERRAL: destination (p. ex. "REFERRAL: rhumatologie")
APPOINTMENT: type délai (p. ex. "APPOINTMENT: contrôle dans 4 semaines")
UNIQUEMENT ce que le médecin énonce EXPLICITEMENT.)~";
    f.merge_fragment =
        "Format : ── Titre ── (Motif de consultation, Histoire de la maladie, Examen, Diagnostic, Conduite à tenir)\n"
        "Omettre les titres sans contenu.\n";
    fill_valid_headings(f, "Orientation", "Actions");
    return f;
}

JournalFormat make_portuguese() {
    JournalFormat f;
    f.id = "portuguese";
    f.name = "Formato português";
    f.description = {
        {"en", "Portuguese clinical note: chief complaint, present illness, diagnosis, management"},
        {"pt", "Prontuário: queixa principal, história da doença atual, exame, hipótese diagnóstica, conduta"},
    };
    f.heading_chief = "Queixa principal";
    f.heading_subjective = "História da doença atual";
    f.heading_assessment = "Hipótese diagnóstica";
    f.heading_plan = "Conduta";
    f.headings = {"Queixa principal", "História da doença atual", "Hipótese diagnóstica",
                  "Conduta"};
    f.sub_headings = {
        {"antecedentes",
         {"Antecedentes pessoais", "Medicações", "Alergias", "Antecedentes familiares",
          "Hábitos de vida"}},
        {"exame",
         {"Sinais vitais", "Estado geral", "Cabeça e pescoço", "Coração", "Pulmões", "Abdome",
          "Neurológico", "Musculoesquelético", "Pele", "Exame local"}},
    };
    f.prompt_fragment = country_prompt_fragment(
        f, {"Write a clinical note in PORTUGUESE medical format.", "Lombalgia, Hipertensão, Tosse",
            "PA 130/80, FC 72, SatO2 98%"});
    f.example = R"~(── Queixa principal ──
Lombalgia

── História da doença atual ──
Homem de 45 anos com dor lombar há três semanas, irradiando para a perna direita. Piora ao inclinar o tronco para a frente e ao permanecer sentado por muito tempo. Melhora parcial com ibuprofeno. Trabalha como auxiliar de almoxarifado.

── Exame local ──
Dor à palpação paravertebral em L4-L5. Lasègue positivo à direita a 45°. Força 5/5 bilateral, sensibilidade preservada.

── Hipótese diagnóstica ──
Radiculopatia lombar, suspeita de hérnia de disco L4-L5.

── Conduta ──
1. Naproxeno 500 mg de 12/12 h por 2 semanas
2. Encaminhamento para fisioterapia
3. Ressonância magnética da coluna lombar se não houver melhora em 4 semanas
4. Retorno em 4 semanas)~";
    f.referral_keywords = {"encaminhamento", "encaminhar",     "referência",  "interconsulta",
                           "radiografia",    "raio-x",         "ultrassom",   "tomografia",
                           "ressonância",    "mamografia",     "fisioterapeuta", "especialista",
                           "dermatologista", "cardiologista",  "neurologista"};
    f.referral_hint = R"~(Um encaminhamento é mencionado — acrescente uma seção separada:
── Encaminhamento ──
Redija como carta de encaminhamento: "Prezado(a) colega, encaminho [paciente do sexo masculino/feminino] de [idade] anos com [breve histórico]... Pergunta: [questão clínica]. Agradeço a avaliação.")~";
    f.actions_hint = R"~(Extraia as ações que o médico indica EXPLICITAMENTE. Acrescente:
── Ações ──
Uma linha por ação (TIPO: detalhe):
LAB: exame (ex.: "LAB: hemograma")
PRESCRIPTION: substância dose (ex.: "PRESCRIPTION: naproxeno 500 mg")
REFERRAL: destino (ex.: "REFERRAL: ortopedia")
APPOINTMENT: tipo prazo (ex.: "APPOINTMENT: retorno em 4 semanas")
SOMENTE o que o médico indica EXPLICITAMENTE.)~";
    f.merge_fragment =
        "Formato: ── Título ── (Queixa principal, História da doença atual, Exame físico, Hipótese diagnóstica, Conduta)\n"
        "Omita os títulos sem conteúdo.\n";
    fill_valid_headings(f, "Encaminhamento", "Ações", {"HDA"});
    return f;
}

}  // namespace omb::engine::detail
