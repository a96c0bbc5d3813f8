// One caption template as a card: a live sample of its look, its name, delete and favourite.
import { memo } from "react";
import type { CaptionTemplate } from "../../../render";
import { Icon } from "../../../shell/Icon";
import { thumb_lines, thumb_stage } from "./template_thumb";
import "./template_panel.css";

export interface TemplateCardProps {
  preset: CaptionTemplate;
  isFavorite: boolean;
  isApplied: boolean;
  onApply: () => void;
  onToggleFavorite: () => void;
  onDelete?: () => void;
}

function Sample({ preset }: { preset: CaptionTemplate }) {
  const s = preset.style;
  const t = thumb_lines(s);
  return (
    <span className="tcard-stage" style={thumb_stage(s)}>
      {t.kind === "two" ? (
        <span className="tcard-lines">
          <span style={t.first}>{t.lines[0]}</span>
          <span style={t.second}>{t.lines[1]}</span>
        </span>
      ) : (
        <span className="tcard-line" dir={s.rtl ? "rtl" : undefined}>
          <span style={t.first}>{t.lines[0]}</span>
          <span style={t.second}>{t.lines[1]}</span>
        </span>
      )}
    </span>
  );
}

export const TemplateCard = memo(function TemplateCard({
  preset,
  isFavorite,
  isApplied,
  onApply,
  onToggleFavorite,
  onDelete,
}: TemplateCardProps) {
  return (
    <div className={isApplied ? "tcard applied" : "tcard"}>
      <button type="button" className="tcard-thumb" title={preset.description} onClick={onApply}>
        <Sample preset={preset} />
        {isApplied && (
          <span className="tcard-tick" data-testid="applied-tick">
            <Icon name="check" size={12} strokeWidth={3} />
          </span>
        )}
      </button>
      <div className="tcard-foot">
        <span className="tcard-name" title={preset.name}>
          {preset.name}
        </span>
        {onDelete && (
          <button
            type="button"
            className="icon-btn sm danger"
            title="Delete this saved template"
            aria-label={`Delete ${preset.name}`}
            onClick={onDelete}
          >
            <Icon name="trash" size={13} />
          </button>
        )}
        <button
          type="button"
          className={isFavorite ? "icon-btn sm tcard-heart on" : "icon-btn sm tcard-heart"}
          title={isFavorite ? "Remove from favourites" : "Add to favourites"}
          aria-pressed={isFavorite}
          onClick={onToggleFavorite}
        >
          <Icon name="heart" size={13} filled={isFavorite} />
        </button>
      </div>
    </div>
  );
});
