import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { convertFileSrc, invoke } from "../bridge";
import { format_bytes, format_duration } from "../project/format";
import { Icon } from "../shell/Icon";
import { SegmentedControl } from "../shell/controls";
import { is_media_file } from "../shell/media";
import { useToast } from "../shell/toast";
import { useFileDrop } from "../shell/useFileDrop";
import type { HomePageProps } from "../shell/screen_props";
import { useProjects, type ProjectLibraryEntry } from "../project/ProjectsProvider";
import {
  activity_metrics,
  active_days_note,
  chart_max,
  drop_plan,
  format_amount,
  greeting,
  library_totals,
  missing_footage_text,
  scale_labels,
  type ActivityMetricKey,
  type UsageDay,
  type UsageStatus,
} from "./home_logic";
import { media_icon, thumbnail_version } from "./projects_logic";
import { RelativeTime } from "./RelativeTime";

type Range = "7" | "30" | "90";

function prefers_reduced_motion(): boolean {
  return window.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;
}

function plural(n: number, word: string): string {
  return `${n.toLocaleString()} ${word}${n === 1 ? "" : "s"}`;
}

export function HomePage({ onOpenProjects, onOpenProject, onNewProject, onBatch, batchRunning }: HomePageProps) {
  const { projects } = useProjects();
  const toast = useToast();
  const [status, setStatus] = useState<UsageStatus | null>(null);
  const [range, setRange] = useState<Range>("30");
  const [metric, setMetric] = useState<ActivityMetricKey>("minutes");
  const [history, setHistory] = useState<UsageDay[]>([]);
  const wasRunning = useRef(batchRunning);

  const readStatus = useCallback(() => {
    invoke<UsageStatus>("get_usage_status").then(setStatus, () => {});
  }, []);

  useEffect(readStatus, [readStatus]);
  // A batch run that ends while Home is shown changes the figures.
  useEffect(() => {
    if (wasRunning.current && !batchRunning) readStatus();
    wasRunning.current = batchRunning;
  }, [batchRunning, readStatus]);

  useEffect(() => {
    let current = true;
    invoke<UsageDay[]>("get_usage_history", { days: Number(range) }).then(
      (days) => current && setHistory(days),
      () => current && setHistory([]),
    );
    return () => {
      current = false;
    };
  }, [range, status]);

  const hovering = useFileDrop(true, (paths) => {
    const plan = drop_plan(paths, is_media_file);
    if (plan.warning) toast.warning(plan.warning);
    if (plan.info) toast.info(plan.info);
    if (plan.first) onNewProject(plan.first);
  });

  const totals = useMemo(() => library_totals(projects), [projects]);
  const figure = (key: string) => Number(status?.[key]) || 0;
  const now = new Date();
  const month = now.toLocaleDateString(undefined, { month: "long" });

  return (
    <section className="page home-page">
      <header className="home-header rise" style={{ animationDelay: "0ms" }}>
        <div className="home-date">
          {now.toLocaleDateString(undefined, { weekday: "long", day: "numeric", month: "long" })}
        </div>
        <h1 className="page-title">{greeting(now.getHours())}</h1>
      </header>

      <div className={hovering ? "drop-zone hovering rise" : "drop-zone rise"} style={{ animationDelay: "55ms" }}>
        <Icon name="media" size={22} />
        <div className="drop-text">
          <strong>{hovering ? "Drop to start a project" : "New project"}</strong>
          <span>
            Drop a video or audio file anywhere here, or click New project. Several files?{" "}
            <button type="button" className="link-btn" onClick={onBatch}>
              Use Batch
            </button>
            .
          </span>
        </div>
        <button type="button" className="btn accent lg" onClick={() => onNewProject()}>
          <Icon name="plus" size={16} /> New project
        </button>
      </div>

      <section className="home-section rise" style={{ animationDelay: "110ms" }}>
        <div className="section-head">
          <h2>Continue editing</h2>
          {projects.length > 0 && (
            <button type="button" className="btn sm ghost" onClick={onOpenProjects}>
              View all <Icon name="arrow-right" size={12} />
            </button>
          )}
        </div>
        {projects.length > 0 ? (
          <div className="recent-grid">
            {projects.slice(0, 4).map((p) => (
              <RecentCard key={p.id} project={p} onOpen={() => onOpenProject(p.id)} />
            ))}
          </div>
        ) : (
          <button type="button" className="first-video-card" onClick={() => onNewProject()}>
            <Icon name="film" size={20} />
            <strong>Caption your first video</strong>
            <span>Drop in a clip, transcribe it, style it, export it.</span>
          </button>
        )}
      </section>

      <div className="hero-card rise" style={{ animationDelay: "55ms" }}>
        <div className="hero-label">Minutes transcribed in {month}</div>
        <div className="hero-value">
          <CountUp value={figure("minutes_transcribed_this_month")} format={format_amount} />
        </div>
        <div className="hero-note">
          {active_days_note(figure("minutes_transcribed_all_time"), figure("active_days"))}
        </div>
        <div className="hero-art" aria-hidden="true">
          <div className="hero-wave">
            {Array.from({ length: 24 }, (_, i) => (
              <span key={i} style={{ animationDelay: `${i * 60}ms` }} />
            ))}
          </div>
          <div className="hero-caption">
            <span>Your</span> <span className="hl">words,</span> <span>captioned</span>
          </div>
        </div>
      </div>

      <div className="stat-tiles">
        <StatTile
          icon="clock"
          label="Transcribed today"
          value={format_amount(figure("minutes_transcribed_today"))}
          suffix="min"
          note={plural(figure("videos_processed_today"), "video")}
          index={2}
        />
        <StatTile
          icon="captions"
          label="Videos transcribed"
          value={figure("videos_processed_this_month").toLocaleString()}
          note={`${figure("videos_processed_all_time").toLocaleString()} all time`}
          index={3}
        />
        <StatTile
          icon="export"
          label="Videos exported"
          value={figure("videos_exported_this_month").toLocaleString()}
          note={`${format_amount(figure("minutes_exported_this_month"))} min rendered`}
          index={4}
        />
        <StatTile
          icon="folder"
          label="Projects"
          value={totals.count.toLocaleString()}
          note={`${totals.exported.toLocaleString()} exported`}
          index={5}
        />
      </div>

      <ActivityCard history={history} range={range} metric={metric} onRangeChange={setRange} onMetricChange={setMetric} />

      <div className="library-strip rise" style={{ animationDelay: `${9 * 55}ms` }}>
        <LibraryStat icon="film" label="Footage" value={format_duration(totals.seconds)} />
        <LibraryStat icon="text" label="Words" value={totals.words.toLocaleString()} />
        <LibraryStat icon="translate" label="Translated" value={plural(totals.translated, "project")} />
        <LibraryStat icon="download" label="On disk" value={format_bytes(totals.bytes)} />
        {totals.missing > 0 && (
          <div className="note warn">
            <Icon name="alert" size={14} /> {missing_footage_text(totals.missing)}
          </div>
        )}
      </div>
    </section>
  );
}

export function CountUp({ value, format }: { value: number; format: (n: number) => string }) {
  const [shown, setShown] = useState(value);
  const animated = useRef(false);
  useEffect(() => {
    if (animated.current || !(value > 0) || prefers_reduced_motion()) {
      setShown(value);
      return;
    }
    animated.current = true;
    const start = performance.now();
    let frame = 0;
    const step = (t: number) => {
      const p = Math.min(1, (t - start) / 900);
      setShown(value * (1 - Math.pow(1 - p, 3)));
      if (p < 1) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    const done = setTimeout(() => setShown(value), 1000);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(done);
    };
  }, [value]);
  return <>{format(shown)}</>;
}

function StatTile(props: { icon: string; label: string; value: string; suffix?: string; note: string; index: number }) {
  return (
    <div className="stat-tile rise" style={{ animationDelay: `${props.index * 55}ms` }}>
      <div className="stat-label">
        <Icon name={props.icon} size={14} /> {props.label}
      </div>
      <div className="stat-value">
        {props.value}
        {props.suffix && <span className="stat-suffix"> {props.suffix}</span>}
      </div>
      <div className="stat-note">{props.note}</div>
    </div>
  );
}

function LibraryStat({ icon, label, value }: { icon: string; label: string; value: string }) {
  return (
    <div className="library-stat">
      <Icon name={icon} size={14} />
      <span className="library-stat-label">{label}</span>
      <strong>{value}</strong>
    </div>
  );
}

export function RecentCard({ project, onOpen }: { project: ProjectLibraryEntry; onOpen: () => void }) {
  const meta = project.meta;
  const words = Number(meta.wordCount) || 0;
  return (
    <button type="button" className="recent-card" title={`Open ${meta.name}`} onClick={onOpen}>
      <span className="recent-thumb">
        {project.thumbnail_path ? (
          <img src={`${convertFileSrc(project.thumbnail_path)}?v=${thumbnail_version(meta.updatedAt)}`} alt="" />
        ) : (
          <Icon name={media_icon(project)} size={18} />
        )}
        {meta.exportedAt && <span className="tag ok recent-tag">Exported</span>}
        <span className="recent-edit">
          <Icon name="pencil" size={12} />
        </span>
      </span>
      <span className="recent-name">{meta.name}</span>
      <span className="recent-line">
        {words > 0 ? `${words.toLocaleString()} words` : "Not transcribed"} · <RelativeTime iso={meta.updatedAt} />
      </span>
    </button>
  );
}

export function ActivityCard({
  history,
  range,
  metric,
  onRangeChange,
  onMetricChange,
}: {
  history: UsageDay[];
  range: Range;
  metric: ActivityMetricKey;
  onRangeChange: (r: Range) => void;
  onMetricChange: (m: ActivityMetricKey) => void;
}) {
  const [table, setTable] = useState(false);
  const [hovered, setHovered] = useState<number | null>(null);
  const def = activity_metrics[metric];
  const values = history.map(def.read);
  const total = values.reduce((a, b) => a + b, 0);
  let peak = -1;
  values.forEach((v, i) => {
    if (peak < 0 || v > values[peak]) peak = i;
  });
  const top = chart_max(peak >= 0 ? values[peak] : 0);
  const labels = scale_labels(top, metric);
  const day_label = (d: UsageDay) =>
    new Date(`${d.date}T00:00:00`).toLocaleDateString(undefined, { day: "numeric", month: "short" });

  return (
    <div className="activity-card rise" style={{ animationDelay: `${6 * 55}ms` }}>
      <div className="activity-head">
        <div>
          <h2>Activity</h2>
          <div className="note">
            {def.unit(total)} in the last {range} days
          </div>
        </div>
        <div className="activity-controls">
          <SegmentedControl
            value={metric}
            options={[
              { value: "minutes", label: "Minutes" },
              { value: "videos", label: "Videos" },
              { value: "exports", label: "Exports" },
            ]}
            onChange={onMetricChange}
          />
          <SegmentedControl
            value={range}
            options={[
              { value: "7", label: "7d" },
              { value: "30", label: "30d" },
              { value: "90", label: "90d" },
            ]}
            onChange={onRangeChange}
          />
          <button
            type="button"
            className="icon-btn"
            title={table ? "Show chart" : "Show as table"}
            onClick={() => setTable((t) => !t)}
          >
            <Icon name={table ? "sliders" : "grid"} size={15} />
          </button>
        </div>
      </div>
      {history.length === 0 ? (
        <div className="note">
          <Icon name="info" size={14} /> No activity recorded yet.
        </div>
      ) : table ? (
        <ActivityTable history={history} range={range} />
      ) : (
        <div className="activity-chart" key={`${metric}-${range}`}>
          <div className="chart-scale">
            {labels.map((l, i) => (
              <span key={i}>{l}</span>
            ))}
          </div>
          <div className="chart-plot" style={{ height: 200 }}>
            {values.map((v, i) => {
              const height = v > 0 ? Math.max(3, (v / top) * 200) : 0;
              const day = history[i];
              const anchor = i < values.length / 4 ? "left" : i >= (values.length * 3) / 4 ? "right" : "center";
              return (
                <div
                  key={day.date}
                  className={hovered === i ? "chart-col hovered" : "chart-col"}
                  tabIndex={0}
                  aria-label={`${day_label(day)}: ${def.unit(v)}`}
                  onMouseEnter={() => setHovered(i)}
                  onMouseLeave={() => setHovered(null)}
                  onFocus={() => setHovered(i)}
                  onBlur={() => setHovered(null)}
                >
                  {hovered === null && i === peak && v > 0 && (
                    <span className="chart-peak">{metric === "minutes" ? format_amount(v) : v}</span>
                  )}
                  <span
                    className="chart-bar"
                    style={{ height, animationDelay: `${Math.min((i * 300) / values.length, 300)}ms` }}
                  />
                  {hovered === i && (
                    <div className={`chart-tip tip-${anchor}`}>
                      <strong>{day_label(day)}</strong>
                      {(Object.keys(activity_metrics) as ActivityMetricKey[]).map((k) => (
                        <span key={k} className={k === metric ? "current" : undefined}>
                          {activity_metrics[k].unit(activity_metrics[k].read(day))}
                        </span>
                      ))}
                    </div>
                  )}
                </div>
              );
            })}
          </div>
          <div className="chart-foot">
            <span>{day_label(history[0])}</span>
            <span>Today</span>
          </div>
        </div>
      )}
    </div>
  );
}

function ActivityTable({ history, range }: { history: UsageDay[]; range: Range }) {
  const rows = history.filter((d) => d.videos_processed > 0 || d.videos_exported > 0).reverse();
  return (
    <div className="activity-table" style={{ maxHeight: 220, overflow: "auto" }}>
      <table>
        <thead>
          <tr>
            <th>Day</th>
            <th>Minutes</th>
            <th>Videos</th>
            <th>Exports</th>
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={4}>Nothing in the last {range} days.</td>
            </tr>
          ) : (
            rows.map((d) => (
              <tr key={d.date}>
                <td>
                  {new Date(`${d.date}T00:00:00`).toLocaleDateString(undefined, {
                    weekday: "short",
                    day: "numeric",
                    month: "short",
                  })}
                </td>
                <td>{format_amount(d.minutes_transcribed)}</td>
                <td>{Math.round(d.videos_processed)}</td>
                <td>{Math.round(d.videos_exported)}</td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}
