// The command palette's list: the editor's actions and panels, then every template, spoken-word
// effect, entry animation and layout. Pure: what the editor can do now and its callbacks in,
// the commands out.
import { CAPTION_LAYOUTS, SUBTITLE_FORMATS, type CaptionStyle, type SubtitleFormatValue } from "../../captions";
import { CAPTION_TEMPLATES, ENTRY_ANIMATIONS, WORD_EFFECTS, type CaptionTemplate } from "../../render";
import type { PaletteEntry } from "./palette_match";
import { load_user_presets, template_apply_patch } from "../panels/templates/presets";
import type { RailTab } from "../core/workspace";

export interface PaletteCommand extends PaletteEntry {
  /** A key cap shown beside the label. */
  keys?: string;
  disabled?: boolean;
  run: () => void;
}

/** What the editor can do at the moment the palette opens. */
export interface PaletteState {
  /** Media information is loaded. */
  hasMedia: boolean;
  /** The project names a media file. */
  hasMediaPath: boolean;
  playing: boolean;
  /** Words are shown in the current script. */
  hasDisplayedWords: boolean;
  /** The project holds transcribed words. */
  hasWords: boolean;
  hasPristineWords: boolean;
  hasSelection: boolean;
  transcribing: boolean;
  exporting: boolean;
  canUndo: boolean;
  canRedo: boolean;
  captionsShown: boolean;
  darkTheme: boolean;
}

export interface PaletteActions {
  onPlayPause: () => void;
  onLoadMedia: () => void;
  onTranscribe: () => void;
  onExport: () => void;
  onExportSubtitles: (format: SubtitleFormatValue) => void;
  onUndo: () => void;
  onRedo: () => void;
  onSplit: () => void;
  onMerge: () => void;
  onDelete: () => void;
  onFind: () => void;
  onEditAll: () => void;
  onEditSentences: () => void;
  onReset: () => void;
  onToggleCaptions: () => void;
  onSaveNow: () => void;
  onShowShortcuts: () => void;
  onOpenSettings: () => void;
  onToggleTheme: () => void;
  onRailTab: (tab: RailTab) => void;
  /** One style patch, one undo step. */
  onStyleChange: (patch: Partial<CaptionStyle>) => void;
}

function action_commands(s: PaletteState, a: PaletteActions): PaletteCommand[] {
  const noWords = !s.hasDisplayedWords;
  const subtitles = SUBTITLE_FORMATS.map((f): PaletteCommand => ({
    id: `subs-${f.value}`,
    group: "Actions",
    label: `Save subtitles as ${f.label}`,
    hint: `.${f.extension}`,
    keys: f.value === "srt" ? "Ctrl+Shift+S" : undefined,
    disabled: noWords,
    run: () => a.onExportSubtitles(f.value),
  }));
  const act = (c: Omit<PaletteCommand, "group">): PaletteCommand => ({ group: "Actions", ...c });
  return [
    act({ id: "play", label: s.playing ? "Pause" : "Play", keys: "Space", disabled: !s.hasMedia, run: a.onPlayPause }),
    act({
      id: "load",
      label: s.hasMedia ? "Replace the media file…" : "Add a video or audio file…",
      hint: "Media",
      run: a.onLoadMedia,
    }),
    act({
      id: "transcribe",
      label: s.hasDisplayedWords ? "Transcribe again" : "Transcribe",
      hint: "Media",
      disabled: !s.hasMediaPath || s.transcribing,
      run: a.onTranscribe,
    }),
    act({
      id: "export",
      label: "Export the video",
      keys: "Ctrl+E",
      disabled: !s.hasMedia || noWords || s.exporting || s.transcribing,
      run: a.onExport,
    }),
    ...subtitles,
    act({ id: "undo", label: "Undo", keys: "Ctrl+Z", disabled: !s.canUndo, run: a.onUndo }),
    act({ id: "redo", label: "Redo", keys: "Ctrl+Y", disabled: !s.canRedo, run: a.onRedo }),
    act({ id: "split", label: "Split caption at the playhead", hint: "Timeline", keys: "S", disabled: noWords, run: a.onSplit }),
    act({ id: "merge", label: "Merge caption with the next", hint: "Timeline", keys: "M", disabled: noWords, run: a.onMerge }),
    act({ id: "delete", label: "Delete the selected caption", hint: "Timeline", keys: "Del", disabled: !s.hasSelection, run: a.onDelete }),
    act({ id: "find", label: "Find and replace", hint: "Captions", keys: "Ctrl+H", disabled: noWords, run: a.onFind }),
    act({ id: "edit-all", label: "Edit all captions", hint: "Captions", disabled: noWords, run: a.onEditAll }),
    act({ id: "sentences", label: "Edit sentences", hint: "Captions", disabled: noWords, run: a.onEditSentences }),
    act({
      id: "reset",
      label: "Reset captions to the original transcript",
      hint: "Captions",
      disabled: !s.hasPristineWords,
      run: a.onReset,
    }),
    act({
      id: "show-captions",
      label: s.captionsShown ? "Hide captions in the preview" : "Show captions in the preview",
      run: a.onToggleCaptions,
    }),
    act({ id: "save", label: "Save the project now", keys: "Ctrl+S", run: a.onSaveNow }),
    act({ id: "shortcuts", label: "Keyboard shortcuts", keys: "?", run: a.onShowShortcuts }),
    act({ id: "settings", label: "Open Settings", hint: "Engines, models, API keys", run: a.onOpenSettings }),
    act({
      id: "theme",
      label: s.darkTheme ? "Switch to the light theme" : "Switch to the dark theme",
      run: a.onToggleTheme,
    }),
  ];
}

const PANELS: readonly { tab: RailTab; label: string; hint: string }[] = [
  { tab: "media", label: "Media", hint: "File, frame, transcription" },
  { tab: "text", label: "Captions", hint: "Transcript, clean-up, delay" },
  { tab: "audio", label: "Audio", hint: "Enhance voice, cut pauses and filler words, bleep" },
  { tab: "translate", label: "Translate", hint: "Translate or convert the script" },
];

function panel_commands(s: PaletteState, a: PaletteActions): PaletteCommand[] {
  return PANELS.map((p) => ({
    id: `tab-${p.tab}`,
    group: "Panels",
    label: p.label,
    hint: p.hint,
    disabled: p.tab === "translate" && !s.hasWords,
    run: () => a.onRailTab(p.tab),
  }));
}

function catalogue_commands(a: PaletteActions, templates: readonly CaptionTemplate[]): PaletteCommand[] {
  const style = a.onStyleChange;
  return [
    ...templates.map((t) => ({
      id: `tpl-${t.category}-${t.name}`,
      group: "Templates",
      label: t.name,
      hint: `${t.category} · ${t.description}`,
      // Like a click in the template panel: the look the template does not set is cleared.
      run: () => style(template_apply_patch(t.style)),
    })),
    ...WORD_EFFECTS.map((e) => ({
      id: `hl-${e.value}`,
      group: "Spoken word effects",
      label: e.label,
      hint: e.category,
      run: () => style({ highlight_current_word: true, highlight_style: e.value }),
    })),
    ...ENTRY_ANIMATIONS.map((e) => ({
      id: `in-${e.value}`,
      group: "Caption entry animations",
      label: e.label,
      run: () => style({ caption_animation: e.value }),
    })),
    ...CAPTION_LAYOUTS.map((l) => ({
      id: `layout-${l.value}`,
      group: "Layouts",
      label: l.label,
      hint: l.hint,
      run: () => style({ caption_layout: l.value }),
    })),
  ];
}

/**
 * Every command of the palette in list order. The user's own templates are read from storage on
 * each call, so a template saved a moment ago is listed.
 */
export function palette_commands(state: PaletteState, actions: PaletteActions): PaletteCommand[] {
  const templates = [...load_user_presets(), ...CAPTION_TEMPLATES];
  return [...action_commands(state, actions), ...panel_commands(state, actions), ...catalogue_commands(actions, templates)];
}
