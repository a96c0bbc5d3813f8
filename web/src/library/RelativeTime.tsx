// A stored time as the projects screens show it ("just now", "5 min ago"), aging as time passes.
import { format_relative_time } from "../project/format";
import { useMinuteClock } from "../shell/minute_clock";

export function RelativeTime({ iso }: { iso: unknown }) {
  useMinuteClock();
  return <>{format_relative_time(String(iso))}</>;
}
