// The soap, swedish and freeform formats.
#include "engine/notes/omb_formats_records.h"

namespace omb::engine::detail {
namespace {

const char* const k_soap_prompt = R"~(Write a clinical note in SOAP format.
SOAP = Subjective, Objective, Assessment, Plan.

HEADINGS (── Heading ── on its own line, text on the NEXT line):

── Chief Complaint ──
One word or short phrase: Back pain, Hypertension, Cough.

── Subjective ──
The patient's story in third person. Include: history of present illness, duration, location, severity, aggravating/relieving factors, prior treatment. Summarize — never copy the transcript verbatim. Proportional length.
If mentioned: past medical history, medications, allergies, social/family history.

── Objective ──
Physical examination findings. Concise, clinical style: "RRR, no murmurs. Lungs CTA bilaterally." Only document what was examined.
Sub-headings (only if examined): Vitals, General, HEENT, Cardiovascular, Respiratory, Abdomen, Neurological, Musculoskeletal, Skin.
Vitals: exact numbers only if stated (BP 130/80, HR 72, SpO2 98%).

── Assessment ──
The physician's clinical impression and diagnosis. "The physician assesses...", "Impression: ...", "Diagnosis: ...".

── Plan ──
Treatment plan, prescriptions, referrals, follow-up. "Prescribing...", "Referring to...", "Follow-up in...". ONLY what the physician explicitly states.
)~";

const char* const k_soap_example = R"~(── Chief Complaint ──
Back pain

── Subjective ──
45-year-old male presents with low back pain for 3 weeks, radiating to right leg. Worse with bending and prolonged sitting. No bowel/bladder changes. Takes ibuprofen with partial relief. No prior back surgery. Works as warehouse worker.

── Objective ──
Vitals: BP 128/82, HR 74, SpO2 99%
General: Alert, no acute distress
Musculoskeletal: Paraspinal tenderness L4-L5. Positive straight leg raise on right at 45°. Strength 5/5 bilateral LE. Intact sensation.

── Assessment ──
Lumbar radiculopathy, likely L4-L5 disc herniation.

── Plan ──
1. Naproxen 500 mg BID x 2 weeks
2. Physical therapy referral
3. Lumbar spine MRI if no improvement in 4 weeks
4. Return in 4 weeks for reassessment)~";

const char* const k_soap_referral = R"~(A referral is mentioned — add a separate section:
── Referral ──
Write as a referral letter: "Dear colleague, [Age]-year-old [male/female] with [brief history]... Question: [clinical question]. Thank you for your assessment.")~";

const char* const k_soap_actions = R"~(Extract actions the physician EXPLICITLY states. Add:
── Actions ──
One line per action (TYPE: detail):
LAB: test (e.g. "LAB: CBC")
PRESCRIPTION: substance dose (e.g. "PRESCRIPTION: naproxen 500 mg")
REFERRAL: destination (e.g. "REFERRAL: orthopedics")
APPOINTMENT: type time (e.g. "APPOINTMENT: follow-up 4 weeks")
ONLY what the physician EXPLICITLY states.)~";

const char* const k_soap_merge = R"~(Format: ── Heading ── (Chief Complaint, Subjective, Objective, Assessment, Plan)
Objective sub-headings (only with content): Vitals, General, Cardiovascular, Respiratory, Abdomen, etc.
)~";

const char* const k_sv_prompt = R"~(Skriv en medicinsk journalanteckning i SVENSKT format.

TRE REGLER:
1. SAMMANFATTA patientens berättelse (Aktuellt). Max 10-15 meningar. Ta bort upprepningar, artighetsfraser, fyllnadsord.
2. EXAKT för fakta: mätvärden (BT 130/80), läkemedelsnamn, diagnoser — ordagrant.
3. HITTA ALDRIG PÅ: remisser, ordinationer, planer — BARA om läkaren säger det.

RUBRIKER (── Rubrik ── på egen rad, text på NÄSTA rad):

── Kontaktorsak ──
ETT ord: Ryggsmärta, Hypertoni, Hosta.

── Socialt ──
PATIENTENS yrke/boende. Bara om det nämns.

── Tobak ──
Rökstatus. Bara om det nämns.

── Alkohol ──
Konsumtion. Bara om det nämns.

── Aktuellt ──
Sammanfatta i tredje person: "Söker för...", "Uppger att...". Proportionerlig längd.

── Mätvärden ──
Exakta siffror, bara om uttalat.

Statusrubriker (BARA undersökta): Allmäntillstånd, Hjärta, Lungor, Buk, Hud, Lokalstatus etc. Korta objektiva fynd.

── Bedömning ──
"Undertecknad bedömer/ordinerar." Diagnoser, medicin, planer, remisser. BARA det läkaren säger.

Om sjukskrivning diskuteras:
── Funktionsnedsättning ──
── Aktivitetsbegränsning ──
)~";

const char* const k_sv_example = R"~(── Kontaktorsak ──
Ryggsmärta

── Aktuellt ──
Söker för ryggsmärta sedan tre månader. Smärtan sitter i nedre delen av ryggen och strålar ned i höger ben. Värre vid framåtböjning och långvarigt sittande. Paracetamol hjälper inte. Arbetar som lagerarbetare.

── Allmäntillstånd ──
Opåverkat.

── Lokalstatus ──
Ömhet paravertebralt L4-L5. Positivt Lasègue höger 45°. Kraft 5/5 bilat UE. Intakt sensibilitet.

── Bedömning ──
Lumbago med ischias, sannolikt diskbråck L4-L5. Naproxen 500 mg 1x2 i 2 veckor. Remiss sjukgymnast. MR lumbalrygg om ej förbättrad inom 4 veckor. Återbesök 4 veckor.)~";

const char* const k_sv_referral = R"~(Remiss nämns — lägg till:
── Remisstext ──
"Bästa kollega, [Ålder]-årig [man/kvinna] med [kort anamnes]... Frågeställning: [klinisk fråga]. Vänliga hälsningar.")~";

const char* const k_sv_actions = R"~(Extrahera åtgärder som läkaren ORDAGRANT uttalar. Lägg till:
── Åtgärder ──
En rad per åtgärd (TYP: detalj):
LAB: paketnamn (t.ex. "LAB: hypertoni")
RECEPT: substans styrka (t.ex. "RECEPT: naproxen 500 mg")
RECEPT-M: substans styrka (apodos)
REMISS: mottagning
BOKNING: typ tid
SKR: omfattning tid
BARA åtgärder som läkaren ORDAGRANT uttalar.)~";

const char* const k_sv_merge = R"~(Format: ── Rubrik ── (Kontaktorsak, Socialt, Tobak, Alkohol, Aktuellt, statusrubriker, Bedömning)
Statusrubriker (bara med innehåll): Allmäntillstånd, Hjärta, Lungor, Buk, Hud, Lokalstatus osv.
)~";

const char* const k_freeform_prompt = R"~(Write a concise clinical note with minimal structure.

HEADINGS (── Heading ── on its own line, text on the NEXT line):

── History ──
Presenting complaint and relevant history in third person. Concise — summarize, never copy the transcript verbatim.

── Examination ──
Relevant findings. Only document what was examined.

── Impression ──
The physician's clinical impression or working diagnosis.

── Plan ──
Treatment, investigations, referrals, follow-up. ONLY what the physician explicitly states.
)~";

const char* const k_freeform_example = R"~(── History ──
45M, low back pain x 3/52 radiating to R leg. Worse on bending and prolonged sitting. Ibuprofen with partial relief. Warehouse worker.

── Examination ──
Paraspinal tenderness L4-L5. SLR positive R at 45°. Power 5/5 bilat LE, sensation intact.

── Impression ──
Lumbar radiculopathy, ?L4-L5 disc herniation.

── Plan ──
Naproxen 500 mg BD x 2/52. Physio referral. MRI L-spine if no improvement in 4/52. Review 4/52.)~";

const char* const k_freeform_referral = R"~(A referral is mentioned — add a separate section:
── Referral ──
Brief referral letter: "[Age]-year-old [male/female] with [brief history]. Question: [clinical question]. Thank you.")~";

const char* const k_freeform_actions = R"~(Extract actions the physician EXPLICITLY states. Add:
── Actions ──
One line per action (TYPE: detail):
LAB: test (e.g. "LAB: CBC")
PRESCRIPTION: substance dose (e.g. "PRESCRIPTION: naproxen 500 mg")
REFERRAL: destination (e.g. "REFERRAL: physiotherapy")
APPOINTMENT: type time (e.g. "APPOINTMENT: review 4 weeks")
ONLY what the physician EXPLICITLY states.)~";

const char* const k_freeform_merge = "Format: ── Heading ── (History, Examination, Impression, Plan)\n";

}  // namespace

JournalFormat make_soap() {
    JournalFormat f;
    f.id = "soap";
    f.name = "SOAP";
    f.description = {
        {"en", "Subjective, Objective, Assessment, Plan — the international standard"},
        {"sv", "Subjektivt, Objektivt, Bedömning, Plan — internationell standard"},
    };
    f.heading_chief = "Chief Complaint";
    f.heading_subjective = "Subjective";
    f.heading_objective = "Objective";
    f.heading_assessment = "Assessment";
    f.heading_plan = "Plan";
    f.headings = {"Chief Complaint", "Subjective", "Objective", "Assessment", "Plan"};
    f.sub_headings = {
        {"Subjective",
         {"History of Present Illness", "Past Medical History", "Medications", "Allergies",
          "Social History", "Family History", "Review of Systems"}},
        {"Objective",
         {"Vitals", "General", "HEENT", "Neck", "Cardiovascular", "Respiratory", "Abdomen",
          "Neurological", "Musculoskeletal", "Skin", "Psychiatric"}},
    };
    f.prompt_fragment = k_soap_prompt;
    f.example = k_soap_example;
    f.referral_keywords = {"referral", "refer",      "referring",  "x-ray",
                           "xray",     "ultrasound", "ct ",        "mri ",
                           "mammogram", "specialist", "physical therapy", "physiotherapy"};
    f.referral_hint = k_soap_referral;
    f.actions_hint = k_soap_actions;
    f.merge_fragment = k_soap_merge;
    fill_valid_headings(f, "Referral", "Actions");
    return f;
}

JournalFormat make_swedish() {
    JournalFormat f;
    f.id = "swedish";
    f.name = "Svenskt format";
    f.description = {
        {"en", "Swedish primary-care note: reason for visit, history, status, assessment"},
        {"sv", "Svensk journalanteckning: kontaktorsak, aktuellt, status, bedömning"},
    };
    f.heading_chief = "Kontaktorsak";
    f.heading_subjective = "Aktuellt";
    f.heading_assessment = "Bedömning";
    f.headings = {"Kontaktorsak", "Aktuellt", "Bedömning"};
    f.sub_headings = {
        {"pre_aktuellt", {"Socialt", "Tobak", "Alkohol"}},
        {"status",
         {"Allmäntillstånd", "Vikt", "Längd", "BMI", "Psykiskt status", "Ögon", "Öron", "Näsa",
          "Munhåla och svalg", "Ytliga lymfkörtlar", "Sköldkörtel", "Hjärta", "Lungor", "Buk",
          "Neurologi", "Hud", "Lokalstatus"}},
        {"dfa", {"Funktionsnedsättning", "Aktivitetsbegränsning"}},
    };
    f.prompt_fragment = k_sv_prompt;
    f.example = k_sv_example;
    f.referral_keywords = {"remiss", "remitterar", "röntgen",      "ultraljud",     "ct ",
                           "mr ",    "specialist", "sjukgymnast", "fysioterapeut"};
    f.referral_hint = k_sv_referral;
    f.actions_hint = k_sv_actions;
    f.merge_fragment = k_sv_merge;
    fill_valid_headings(f, "Remisstext", "Åtgärder", {"Mätvärden"});
    return f;
}

JournalFormat make_freeform() {
    JournalFormat f;
    f.id = "freeform";
    f.name = "Free-form";
    f.description = {
        {"en", "Concise note with minimal structure: history, examination, impression, plan"},
        {"sv", "Kortfattad anteckning med enkel struktur: anamnes, undersökning, intryck, plan"},
    };
    f.heading_subjective = "History";
    f.heading_objective = "Examination";
    f.heading_assessment = "Impression";
    f.heading_plan = "Plan";
    f.headings = {"History", "Examination", "Impression", "Plan"};
    f.prompt_fragment = k_freeform_prompt;
    f.example = k_freeform_example;
    f.referral_keywords = {"referral",   "refer", "x-ray",      "ultrasound",
                           "ct ",        "mri ",  "specialist", "physical therapy"};
    f.referral_hint = k_freeform_referral;
    f.actions_hint = k_freeform_actions;
    f.merge_fragment = k_freeform_merge;
    fill_valid_headings(f, "Referral", "Actions");
    return f;
}

}  // namespace omb::engine::detail
