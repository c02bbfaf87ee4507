// The poll card: static (preview) and live (votes fetched and counted).
import { useEffect, useState } from 'react';
import type { NostrEvent } from 'nostr-tools';
import { BarChart3 } from 'lucide-react';
import { NoteContent, pseudonym } from '../../cards';
import { useNostr } from '../../relay';
import { getCachedMetadataSync } from '../../storage';
import { toast } from '../../ui/notices';
import { Button, Check, cn } from '../../ui/input';
import { GATE_LABELS, defaultRecipient, pollEnded, readPoll, resultFigure, satsRangeLabel, zapPollDetail, type PollModel, type ViewerFilter } from './poll';
import { usePollVotes } from './usePollVotes';
import { errorText } from '../../bridge';

export const ZAP_POLL_EVENT = 'sorvaline:zap-poll';
export const POLL_VOTED_EVENT = 'sorvaline:poll-voted';

const nameOf = (pk: string) => {
  const m = getCachedMetadataSync(pk);
  return m?.display_name?.trim() || m?.name?.trim() || pseudonym(pk);
};

function Header({ poll, ended }: { poll: PollModel; ended: boolean }) {
  const range = satsRangeLabel(poll);
  return (
    <div className="flex items-center gap-1.5 text-xs font-medium text-muted">
      <BarChart3 className="size-3.5" aria-hidden />
      <span>Poll</span>
      {poll.mode === 'zap' && <span>{range ? `zap to vote · ${range}` : 'zap to vote'}</span>}
      {ended && <span>· ended</span>}
    </div>
  );
}

function StaticPoll({ poll }: { poll: PollModel }) {
  return (
    <div className="grid gap-2" data-poll="static">
      <Header poll={poll} ended={false} />
      <p className="whitespace-pre-wrap break-words text-sm">{poll.question}</p>
      <div className="grid gap-1">
        {poll.options.map((o) => (
          <div key={o.id} className="rounded-md border border-border px-3 py-1.5 text-sm">
            {o.label}
          </div>
        ))}
      </div>
      <p className="text-xs text-muted">
        {poll.options.length} options
        {poll.gate !== 'anyone' && ` · ${GATE_LABELS[poll.gate]}`}
      </p>
    </div>
  );
}

export interface PollCardProps {
  event: NostrEvent;
  /** Draws the poll without fetching votes. */
  staticForm?: boolean;
}

export function PollCard({ event, staticForm }: PollCardProps) {
  const poll = readPoll(event);
  if (!poll) return null;
  if (staticForm) return <StaticPoll poll={poll} />;
  return <LivePoll event={event} />;
}

function LivePoll({ event }: { event: NostrEvent }) {
  const { user } = useNostr();
  const [filter, setFilter] = useState<ViewerFilter>('all');
  const votes = usePollVotes(event, filter);
  const poll = votes.poll!;
  const [show, setShow] = useState(false);
  const [sending, setSending] = useState(false);
  const [justVoted, setJustVoted] = useState(false);
  const [selection, setSelection] = useState<string[]>([]);
  const [recipient, setRecipient] = useState(() => defaultRecipient(poll));
  const ended = pollEnded(poll, Math.floor(Date.now() / 1000));
  const voted = votes.myOptions.length > 0 || justVoted;
  const results = (voted || ended || show) && votes.resultsKnown && !!votes.tally;
  const { refetch, addOptimistic } = votes;

  useEffect(() => {
    const again = () => {
      if (document.visibilityState === 'visible') refetch();
    };
    const onVoted = (e: Event) => {
      const d = (e as CustomEvent<{ noteId?: string; optionId?: string }>).detail;
      if (d?.noteId !== event.id || !d.optionId) return;
      setSelection([d.optionId]);
      setJustVoted(true);
      if (poll.mode === 'regular') addOptimistic([d.optionId]);
      refetch();
    };
    window.addEventListener('focus', again);
    document.addEventListener('visibilitychange', again);
    window.addEventListener(POLL_VOTED_EVENT, onVoted);
    return () => {
      window.removeEventListener('focus', again);
      document.removeEventListener('visibilitychange', again);
      window.removeEventListener(POLL_VOTED_EVENT, onVoted);
    };
  }, [event.id, poll.mode, refetch, addOptimistic]);

  const send = async (choices: string[]) => {
    setSending(true);
    try {
      if (await votes.vote(choices)) setJustVoted(true);
    } catch (err) {
      toast({ title: errorText(err), variant: 'destructive' });
    } finally {
      setSending(false);
    }
  };

  const click = (id: string) => {
    if (!user || ended) return;
    const option = poll.options.find((o) => o.id === id)!;
    if (poll.mode === 'zap') {
      window.dispatchEvent(new CustomEvent(ZAP_POLL_EVENT, { detail: zapPollDetail(poll, option, recipient) }));
      return;
    }
    if (poll.pollType === 'singlechoice') void send([id]);
    else setSelection((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  };

  const disabled = ended || sending || (poll.mode === 'regular' && ((poll.pollType === 'singlechoice' && voted) || justVoted));
  const t = votes.tally;
  const total = t ? (poll.mode === 'zap' ? t.totalSats : t.totalVotes) : 0;

  return (
    <div className="grid gap-2" data-poll="live">
      <Header poll={poll} ended={ended} />
      <NoteContent event={{ ...event, content: poll.question }} />
      {poll.mode === 'zap' && poll.recipients.length > 1 && (
        <div className="flex flex-wrap items-center gap-1 text-xs">
          <span>Vote goes to:</span>
          {poll.recipients.map((r) => (
            <button key={r} type="button" onClick={() => setRecipient(r)} className={cn('rounded-full border px-2 py-0.5', r === recipient ? 'border-ring bg-surface' : 'border-border')}>
              @{nameOf(r)}
            </button>
          ))}
        </div>
      )}
      <div className="grid gap-1">
        {poll.options.map((o) => {
          const ot = t?.options.get(o.id);
          const share = results && ot && total > 0 ? ((poll.mode === 'zap' ? ot.sats : ot.votes) * 100) / total : 0;
          const chosen = votes.myOptions.includes(o.id) || selection.includes(o.id);
          return (
            <button
              key={o.id}
              type="button"
              disabled={disabled}
              onClick={(e) => {
                e.stopPropagation();
                click(o.id);
              }}
              className="relative overflow-hidden rounded-md border border-border px-3 py-1.5 text-left text-sm disabled:cursor-default"
            >
              {results && <span aria-hidden className="absolute inset-y-0 left-0 bg-ring/20" style={{ width: `${share}%` }} />}
              <span className="relative flex items-center gap-2">
                {chosen && <Check className="size-3.5" aria-label="chosen" />}
                <span className="flex-1">{o.label}</span>
                {results && ot?.consensus && <span className="rounded bg-green-600/20 px-1 text-xs">consensus</span>}
                {results && ot && <span className="text-xs text-muted">{resultFigure(poll, ot, t!)}</span>}
              </span>
            </button>
          );
        })}
      </div>
      {poll.mode === 'regular' && poll.pollType === 'multiplechoice' && user && !ended && (
        <Button size="sm" className="justify-self-start" disabled={selection.length === 0 || sending || justVoted} onClick={() => void send(selection)}>
          {justVoted ? 'Vote recorded' : 'Vote'}
        </Button>
      )}
      <div className="flex flex-wrap items-center gap-2 text-xs text-muted">
        {results && t ? (
          <span>
            {poll.mode === 'zap' ? `${t.totalSats} sats total` : `${t.totalVotes} ${t.totalVotes === 1 ? 'vote' : 'votes'}`}
            {voted && ' · you voted'}
            {votes.filtered && ' · filtered'}
          </span>
        ) : (
          <button type="button" className="underline" onClick={() => setShow(true)}>
            Show results
          </button>
        )}
        {poll.mode === 'zap' && <span>Votes go to @{nameOf(recipient)}</span>}
        {poll.gate !== 'anyone' && <span>{GATE_LABELS[poll.gate]}</span>}
      </div>
      {user && (filter !== 'all' || votes.anyVotes) && (
        <div className="flex gap-1 text-xs" title="Only count votes from…">
          {(
            [
              ['all', 'All'],
              ['follows', 'My follows'],
              ['followers', 'My followers'],
              ['both', 'Both'],
            ] as Array<[ViewerFilter, string]>
          ).map(([f, label]) => (
            <button key={f} type="button" onClick={() => setFilter(f)} className={cn('rounded-full border px-2 py-0.5', f === filter ? 'border-ring bg-surface' : 'border-border')}>
              {label}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}

/** The kind handler the cards take polls through. */
export function renderPoll(event: NostrEvent, staticForm: boolean) {
  return <PollCard event={event} staticForm={staticForm} />;
}
